#include "AudioInput.h"
#include "Batch.h"
#include "CliError.h"
#include "Commands.h"
#include "FileNames.h"
#include "HostedMoray.h"
#include "LearnReport.h"
#include "Loudness.h"
#include "OutputSafety.h"
#include "Plot.h"
#include "Progress.h"
#include "SessionCapture.h"

#include "dsp/SuggestionRules.h"
#include "host/MessagePump.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

namespace
{
const juce::String usage = "learn IN... [--together] [--comp-mode M] [--play-style S] [--attack-mode A]\n"
                           "                         [--all-modes] [--json] [--save FILE] [--plot FILE.png] [--jobs N]";

// After the last block of the capture the plug-in's 33 ms timer writes the
// settings and switches Learn off; allow it plenty of time.
constexpr int learnTimerGraceMs = 1000;

const parameters::Index modeParameters[] { parameters::compMode, parameters::playStyle, parameters::attackMode };

Proposal readProposal (const HostedMoray& moray)
{
    namespace p = parameters;
    return { moray.text (p::compMode), moray.text (p::playStyle), moray.text (p::attackMode), moray.text (p::threshold),
             moray.text (p::ratio),    moray.text (p::attack),    moray.text (p::release) };
}

/** Drives the three selectors to the given texts and reads back what the plug-in proposed. */
Proposal proposalFor (HostedMoray& moray, const juce::StringArray& modes)
{
    std::vector<ParameterSetting> settings;

    for (size_t i = 0; i < std::size (modeParameters); ++i)
    {
        const auto& option = parameterOption (modeParameters[i]);
        settings.push_back ({ &option, juce::String ("--") + option.option, modes[static_cast<int> (i)] });
    }

    moray.setModes (settings, true);
    return readProposal (moray);
}

/** Every combination of the three modes, in the table's order (COMP, then
    STYLE, then ATTACK), visited so that each step changes one mode only:
    the plug-in then proposes exactly once per step.
*/
std::vector<Proposal> proposalsForEveryMode (HostedMoray& moray)
{
    const auto comps = moray.choices (parameters::compMode), styles = moray.choices (parameters::playStyle),
               attacks = moray.choices (parameters::attackMode);
    std::vector<Proposal> table (static_cast<size_t> (comps.size() * styles.size() * attacks.size()));

    for (int c = 0; c < comps.size(); ++c)
        for (int sIndex = 0; sIndex < styles.size(); ++sIndex)
        {
            // Snake through the grid: alternate directions, so neighbours differ in one mode.
            const int s = c % 2 == 0 ? sIndex : styles.size() - 1 - sIndex;
            for (int aIndex = 0; aIndex < attacks.size(); ++aIndex)
            {
                const int a = (c * styles.size() + sIndex) % 2 == 0 ? aIndex : attacks.size() - 1 - aIndex;
                table[static_cast<size_t> ((c * styles.size() + s) * attacks.size() + a)] =
                    proposalFor (moray, { comps[c], styles[s], attacks[a] });
            }
        }

    return table;
}

/** Feeds the file until the plug-in switches Learn off or the file ends,
    noting each block's level and whether it counted, and measuring the
    loudness of what it heard. Returns true if Learn finished.
*/
bool feedUntilLearnEnds (HostedMoray& moray, AudioInput& reader, LoudnessMeter& loudness, LevelTrace* trace)
{
    auto& learn = moray.parameter (parameters::learn);
    const auto length = reader.length();
    juce::AudioBuffer<float> buffer (moray.getNumChannels(), moray.getBlockSize());
    Progress progress ("Learning", length);
    int countedBefore = 0;

    for (juce::int64 position = 0; position < length && learn.getValue() >= 0.5f;)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (moray.getBlockSize(), length - position));
        reader.read (buffer, n);
        const auto levelDb = juce::Decibels::gainToDecibels (buffer.getMagnitude (0, 0, n), -100.0f);
        loudness.add (buffer, n);
        moray.process (buffer, n);
        position += n;
        progress.update (position);

        // The plug-in's saved state says how much it has counted so far.
        if (trace != nullptr)
        {
            const auto statistics = learnStatisticsFrom (moray.getState());
            const int counted = statistics ? statistics->rmsCount : 0;
            trace->add (levelDb, -100.0f, counted > countedBefore);
            countedBefore = counted;
        }
    }

    progress.finish();
    return hosting::pumpMessagesUntil ([&] { return learn.getValue() < 0.5f; }, learnTimerGraceMs);
}

// Gives each outcome its own exit status; learnMany() reads these back from its workers to tell a
// reported outcome from a crash or an error.
int statusOf (LearnOutcome::Result result)
{
    switch (result)
    {
        case LearnOutcome::Result::learned: return exitOk;
        case LearnOutcome::Result::failed: return exitLearnFailed;
        case LearnOutcome::Result::incomplete: break;
    }
    return exitLearnIncomplete;
}

/** The files a learn run writes, if asked for, made before any work. */
struct LearnOutputs
{
    std::optional<OutputFile> save, plot;

    explicit LearnOutputs (const CommandLine& commandLine)
    {
        if (commandLine.hasValue ("save"))
            save.emplace (fileArgument (commandLine.value ("save"), "--save"), "--save");
        if (commandLine.hasValue ("plot"))
            plot.emplace (fileArgument (commandLine.value ("plot"), "--plot"), "--plot");
    }
};

/** Reads what the plug-in proposed from its take (and for every mode, if
    asked), keeps the state, draws the picture and reports. `moray` holds the
    take when the outcome is learned.
*/
int finishLearn (const CommandLine& commandLine, HostedMoray& moray, LearnOutcome& outcome, const LevelTrace& trace,
                 LearnOutputs& outputs, const juce::String& processHint)
{
    if (outcome.result == LearnOutcome::Result::learned)
    {
        const auto chosen = readProposal (moray);
        outcome.chosen = chosen;

        if (commandLine.has ("all-modes"))
        {
            outcome.allModes = proposalsForEveryMode (moray);

            // Leave the plug-in, and what --save keeps, on the modes asked for.
            outcome.chosen = proposalFor (moray, { chosen.compMode, chosen.playStyle, chosen.attackMode });
        }

        if (outputs.save)
        {
            const auto state = moray.getState();
            outputs.save->write (state.getData(), state.getSize());
        }
    }

    // Both files are finished before either replaces what was there; no
    // take, nothing saved.
    if (outputs.plot)
        writePlot (drawLearnPlot ({ outcome.fileName, trace, outcome }), *outputs.plot);
    commitTogether ({ outcome.result == LearnOutcome::Result::learned && outputs.save ? &*outputs.save : nullptr,
                      outputs.plot ? &*outputs.plot : nullptr });

    if (commandLine.has ("json"))
    {
        std::cout << formatJson (outcome);
    }
    else
    {
        std::cout << formatReport (outcome);

        if (outcome.result == LearnOutcome::Result::learned && outputs.save)
            std::cout << "\nSaved to " << shownPath (outputs.save->destination())
                      << "; use it with:\n  moray-cli process " << processHint << " --state "
                      << shownPath (outputs.save->destination()) << "\n";

        if (outputs.plot)
            std::cout << "Plot: " << shownPath (outputs.plot->destination()) << "\n";
    }

    if (outcome.result != LearnOutcome::Result::learned && outputs.save)
        std::cerr << "moray-cli: nothing saved to " << shownPath (outputs.save->destination()) << "\n";

    return statusOf (outcome.result);
}

/** The verdict on a capture: learned, too little signal, or too short. */
LearnOutcome::Result verdictOn (bool finished, const std::optional<Measurements>& measurements)
{
    if (! finished)
        return LearnOutcome::Result::incomplete;
    if (! measurements || ! measurements->sufficient)
        return LearnOutcome::Result::failed;
    return LearnOutcome::Result::learned;
}

/** Learn as the plug-in learns: the file is played to it until Learn has counted eight seconds. */
int learnOne (const CommandLine& commandLine, const juce::File& input, const juce::File& bundle)
{
    AudioInput reader (input);
    LearnOutputs outputs (commandLine);

    HostedMoray moray (bundle, reader.numChannels(), reader.sampleRate());

    // Without a take, changing a mode proposes nothing: these only choose how the take is read.
    moray.setModes (commandLine.settings, false);
    moray.set (parameterOption (parameters::learn), "On");

    if (! commandLine.has ("json"))
        std::cout << "Moray: " << bundle.getFullPathName() << "\n";

    LearnOutcome outcome;
    outcome.fileName = file_names::shown (input.getFileName());
    outcome.sampleRate = reader.sampleRate();
    outcome.channels = reader.numChannels();
    outcome.fileSeconds = static_cast<double> (reader.length()) / reader.sampleRate();

    LevelTrace trace;
    trace.blockSeconds = moray.getBlockSize() / reader.sampleRate();
    trace.duration = outcome.fileSeconds;

    LoudnessMeter loudness (outcome.channels, reader.sampleRate());
    const bool finished = feedUntilLearnEnds (moray, reader, loudness, outputs.plot ? &trace : nullptr);

    if (const auto statistics = learnStatisticsFrom (moray.getState()))
        outcome.measurements = measure (*statistics, reader.sampleRate());

    outcome.loudnessRangeLu = loudness.result().rangeLu;
    outcome.result = verdictOn (finished, outcome.measurements);
    return finishLearn (commandLine, moray, outcome, trace, outputs, shownPath (input) + " OUT.wav");
}

/** A session's takes, as learning together needs them: one format, and how
    long each is. Each take is opened, checked and closed in turn, so a
    session of any number of takes keeps one file open at a time.
*/
struct Takes
{
    double sampleRate = 0.0;
    int channels = 0;
    std::vector<juce::int64> lengths;
    juce::int64 totalSamples = 0;
};

Takes checkTakes (const juce::Array<juce::File>& inputs)
{
    Takes takes;

    for (const auto& input : inputs)
    {
        const AudioInput take (input);

        if (takes.lengths.empty())
        {
            takes.sampleRate = take.sampleRate();
            takes.channels = take.numChannels();
        }
        else if (! juce::exactlyEqual (take.sampleRate(), takes.sampleRate) || take.numChannels() != takes.channels)
        {
            throw CliError ("learning together takes one format: " + shownPath (inputs[0]) + " is "
                            + juce::String (takes.sampleRate) + " Hz, " + juce::String (takes.channels)
                            + " channel(s), " + shownPath (input) + " is " + juce::String (take.sampleRate()) + " Hz, "
                            + juce::String (take.numChannels()) + " channel(s)");
        }

        takes.lengths.push_back (take.length());
        takes.totalSamples += take.length();
    }

    return takes;
}

/** Plays the takes, in order, to the session's capture and loudness meter;
    notes each take's share, and the blocks for the picture.
*/
void playTakes (const juce::Array<juce::File>& inputs, const Takes& takes, SessionCapture& capture,
                LoudnessMeter& loudness, LearnOutcome& outcome, LevelTrace& trace)
{
    const auto rate = takes.sampleRate;
    juce::AudioBuffer<float> buffer (outcome.channels, HostedMoray::defaultBlockSize);
    Progress progress ("Learning", takes.totalSamples);
    juce::int64 done = 0;

    for (size_t i = 0; i < takes.lengths.size(); ++i)
    {
        const auto& input = inputs.getReference (static_cast<int> (i));
        AudioInput reader (input);
        if (reader.length() != takes.lengths[i])
            throw CliError (shownPath (input) + " changed while the session was learned");

        const int countedBefore = capture.statistics().rmsCount;
        double sumSquares = 0.0;
        trace.takeStarts.push_back (static_cast<double> (done) / rate);

        for (juce::int64 position = 0; position < reader.length();)
        {
            const auto n =
                static_cast<int> (std::min<juce::int64> (buffer.getNumSamples(), reader.length() - position));
            reader.read (buffer, n);

            const auto* samples = buffer.getReadPointer (0);
            for (int k = 0; k < n; ++k)
                sumSquares += static_cast<double> (samples[k]) * samples[k];

            capture.add (samples, n);
            loudness.add (buffer, n);
            position += n;
            progress.update (done + position);
        }

        done += reader.length();
        if (i + 1 == takes.lengths.size())
            capture.finish();

        TakeShare share;
        share.fileName = file_names::shown (input.getFileName());
        share.seconds = static_cast<double> (reader.length()) / rate;
        share.secondsCounted = (capture.statistics().rmsCount - countedBefore) / rate;
        if (sumSquares > 0.0)
            share.rmsDb = juce::jmax (-100.0, 10.0 * std::log10 (sumSquares / static_cast<double> (reader.length())));
        outcome.takes.push_back (share);
    }

    progress.finish();
}

/** Learn over every take given, in order, each to its end, as one capture;
    then the plug-in is handed that take and proposes from it.
*/
int learnTogether (const CommandLine& commandLine, const juce::Array<juce::File>& inputs, const juce::File& bundle)
{
    const auto takes = checkTakes (inputs);
    LearnOutputs outputs (commandLine);
    const auto rate = takes.sampleRate;

    // The modes shape only the proposal; they are checked before the long part.
    HostedMoray moray (bundle, takes.channels, rate);
    moray.setModes (commandLine.settings, false);

    if (! commandLine.has ("json"))
        std::cout << "Moray: " << bundle.getFullPathName() << "\n";

    const auto totalSamples = takes.totalSamples;
    LearnOutcome outcome;
    outcome.fileName = inputs.size() == 1 ? file_names::shown (inputs[0].getFileName())
                                          : juce::String (inputs.size()) + " takes together";
    outcome.sampleRate = rate;
    outcome.channels = moray.getNumChannels();
    outcome.fileSeconds = static_cast<double> (totalSamples) / rate;

    LevelTrace trace;
    trace.blockSeconds = HostedMoray::defaultBlockSize / rate;
    trace.duration = outcome.fileSeconds;

    SessionCapture capture (rate, HostedMoray::defaultBlockSize, totalSamples);
    if (outputs.plot)
        capture.setBlockListener ([&trace] (float peak, bool counted)
                                  { trace.add (juce::Decibels::gainToDecibels (peak, -100.0f), -100.0f, counted); });

    LoudnessMeter loudness (outcome.channels, rate);
    playTakes (inputs, takes, capture, loudness, outcome, trace);

    const auto statistics = capture.statistics();
    outcome.measurements = measure (statistics, rate);
    outcome.loudnessRangeLu = loudness.result().rangeLu;
    const bool heardEnough = statistics.rmsCount >= static_cast<int> (rate * LearnAnalyzer::captureSeconds);
    outcome.result = verdictOn (heardEnough, outcome.measurements);

    if (outcome.result == LearnOutcome::Result::learned)
    {
        moray.holdTake (statistics);
        moray.proposeFromTake();
    }

    return finishLearn (commandLine, moray, outcome, trace, outputs,
                        inputs.size() == 1 ? shownPath (inputs[0]) + " OUT.wav" : "TAKES... --out-dir DIR");
}

/** Learn on many files, each by a moray-cli of its own; reports in the order given. */
int learnMany (const CommandLine& commandLine, const juce::Array<juce::File>& inputs, const juce::File& bundle)
{
    std::vector<batch::Job> jobs;
    const auto options = commandLine.optionArgumentsExcept ({ "jobs", "plugin" });

    for (int i = 0; i < inputs.size(); ++i)
    {
        juce::StringArray arguments { "learn", "--plugin", bundle.getFullPathName() };
        arguments.addArray (options);
        arguments.addArray ({ "--", inputs[i].getFullPathName() });
        jobs.push_back ({ file_names::shown (commandLine.positional[i]), arguments, {} });
    }

    int status = exitOk, done = 0;
    if (! commandLine.has ("json"))
        std::cout << "Moray: " << bundle.getFullPathName() << "\n";

    const auto results = batch::run (jobs, batch::jobCount (commandLine, jobs.size()),
                                     [&] (size_t index, const batch::Result& result)
                                     {
                                         const juce::String word = result.status == exitOk            ? "learned"
                                                                   : result.status == exitLearnFailed ? learnFailedTitle
                                                                   : result.status == exitLearnIncomplete ? "incomplete"
                                                                                                          : "failed";
                                         std::cerr << "[" << ++done << "/" << static_cast<int> (jobs.size()) << "] "
                                                   << jobs[index].label << ": " << word << "\n"
                                                   << std::flush;
                                         status = mostSevere (status, result.status);
                                     });

    const bool json = commandLine.has ("json");
    juce::Array<juce::var> entries;

    for (size_t i = 0; i < results.size(); ++i)
    {
        const auto& result = results[i];
        const bool reported =
            result.status == exitOk || result.status == exitLearnFailed || result.status == exitLearnIncomplete;

        if (json)
        {
            auto entry = reported ? juce::JSON::parse (result.stdOut) : juce::var();
            if (! entry.isObject())
            {
                auto* failure = new juce::DynamicObject();
                failure->setProperty ("file", jobs[i].label);
                failure->setProperty ("result", "error");
                failure->setProperty ("message", batch::reasonOf (result));
                entry = failure;
            }
            entries.add (entry);
        }
        else
        {
            // Each report without its worker's "Moray: ..." line, which this run printed once.
            auto report = result.stdOut;
            if (report.startsWith ("Moray: "))
                report = report.fromFirstOccurrenceOf ("\n", false, false);
            std::cout << (i > 0 ? "\n" : "")
                      << (reported ? report : jobs[i].label + ": " + batch::reasonOf (result) + "\n");
        }

        if (! reported)
            std::cerr << "moray-cli: " << jobs[i].label << ": " << batch::reasonOf (result) << "\n";
    }

    if (json)
    {
        auto* root = new juce::DynamicObject();
        root->setProperty ("files", entries);
        std::cout << juce::JSON::toString (juce::var (root), juce::JSON::FormatOptions().withMaxDecimalPlaces (10))
                  << "\n";
    }

    return status;
}
} // namespace

int runLearn (const CommandLine& commandLine)
{
    const bool matching = commandLine.hasValue ("match");
    if (matching)
        commandLine.allowOnly ({ "match", "budget", "match-loudness", "comp-mode", "play-style", "attack-mode", "json",
                                 "save", "plot", "plugin", "jobs", "together" });
    else
        commandLine.allowOnly ({ "comp-mode", "play-style", "attack-mode", "all-modes", "json", "save", "plot",
                                 "plugin", "jobs", "together" });
    batch::jobCount (commandLine, 1); // refuses a malformed --jobs before anything is done

    const bool together = commandLine.has ("together") || matching;
    if (together && ! matching && commandLine.hasValue ("jobs"))
        throw usageError ("--jobs learns files apart; --together learns them as one take, in order");

    if (commandLine.positional.isEmpty())
        throw usageError ("usage: moray-cli " + usage);

    juce::Array<juce::File> inputs;
    for (const auto& name : commandLine.positional)
        inputs.add (fileArgument (name, "IN"));

    // The reference is an input too: nothing is written over it.
    const auto reference = matching ? fileArgument (commandLine.value ("match"), "--match") : juce::File();
    auto read = inputs;
    if (matching)
        read.add (reference);

    if (inputs.size() > 1 && ! together)
        for (const auto* single : { "save", "plot" })
            if (commandLine.hasValue (single))
                throw usageError (juce::String ("--") + single
                                  + " keeps the result of one file: give one input, or learn them --together");

    if (commandLine.hasValue ("save"))
        output_safety::refuseInputAsOutput (fileArgument (commandLine.value ("save"), "--save"), read, "--save");

    if (commandLine.hasValue ("plot"))
    {
        const auto plotFile = fileArgument (commandLine.value ("plot"), "--plot");
        expectPngName (plotFile, "--plot");
        output_safety::refuseInputAsOutput (plotFile, read, "--plot");

        const auto saveTo =
            commandLine.hasValue ("save") ? fileArgument (commandLine.value ("save"), "--save") : juce::File();
        if (saveTo != juce::File() && (plotFile == saveTo || output_safety::isSameFile (plotFile, saveTo)))
            throw usageError ("--plot and --save are the same file");
    }

    const auto bundle = HostedMoray::locateBundle (commandLine.value ("plugin"));

    if (matching)
        return learnMatch (commandLine, reference, inputs, bundle);

    if (together)
        return learnTogether (commandLine, inputs, bundle);

    if (inputs.size() == 1)
        return learnOne (commandLine, inputs[0], bundle);

    HostedMoray::checkSettings (bundle, commandLine.settings);
    return learnMany (commandLine, inputs, bundle);
}
