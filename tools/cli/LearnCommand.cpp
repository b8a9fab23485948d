#include "AudioFiles.h"
#include "Batch.h"
#include "CliError.h"
#include "Commands.h"
#include "HostedMoray.h"
#include "LearnReport.h"
#include "OutputSafety.h"
#include "Plot.h"
#include "Progress.h"

#include "dsp/SuggestionRules.h"
#include "host/MessagePump.h"

#include <iostream>

namespace
{
const juce::String usage = "learn IN... [--comp-mode M] [--play-style S] [--attack-mode A] [--all-modes] [--json]\n"
                           "                         [--save FILE] [--plot FILE.png] [--jobs N]";

// After the last block of the capture the plug-in's 33 ms timer writes the
// settings and switches Learn off; allow it plenty of time.
constexpr int learnTimerGraceMs = 1000;

const juce::StringArray modeNames { "Comp Mode", "Play Style", "Attack Mode" };

Proposal readProposal (const HostedMoray& moray)
{
    return { moray.text ("Comp Mode"), moray.text ("Play Style"), moray.text ("Attack Mode"), moray.text ("Threshold"),
             moray.text ("Ratio"),     moray.text ("Attack"),     moray.text ("Release") };
}

/** Drives the three selectors to the given texts and reads back what the plug-in proposed. */
Proposal proposalFor (HostedMoray& moray, const juce::StringArray& modes)
{
    std::vector<ParameterSetting> settings;

    for (int i = 0; i < modeNames.size(); ++i)
        settings.push_back ({ findParameterOption (modeNames[i]), modeNames[i], modes[i] });

    moray.setModes (settings, true);
    return readProposal (moray);
}

/** Every combination of the three modes, in the table's order (COMP, then
    STYLE, then ATTACK), visited so that each step changes one mode only:
    the plug-in then proposes exactly once per step.
*/
std::vector<Proposal> proposalsForEveryMode (HostedMoray& moray)
{
    const auto comps = moray.choices ("Comp Mode"), styles = moray.choices ("Play Style"),
               attacks = moray.choices ("Attack Mode");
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
    noting each block's level and whether it counted. Returns true if Learn
    finished.
*/
bool feedUntilLearnEnds (HostedMoray& moray, juce::AudioFormatReader& reader, LevelTrace* trace)
{
    auto& learn = moray.parameter ("Learn");
    const auto length = reader.lengthInSamples;
    juce::AudioBuffer<float> buffer (moray.getNumChannels(), moray.getBlockSize());
    Progress progress ("Learning", length);
    int countedBefore = 0;

    for (juce::int64 position = 0; position < length && learn.getValue() >= 0.5f;)
    {
        const auto n = static_cast<int> (juce::jmin<juce::int64> (moray.getBlockSize(), length - position));
        if (! reader.read (&buffer, 0, n, position, true, true))
            throw CliError ("reading the file failed at sample " + juce::String (position));

        if (trace != nullptr)
            trace->inputDb.push_back (juce::Decibels::gainToDecibels (buffer.getMagnitude (0, 0, n), -100.0f));

        moray.process (buffer, n);
        position += n;
        progress.update (position);

        // The plug-in's saved state says how much it has counted so far.
        if (trace != nullptr)
        {
            const auto statistics = learnStatisticsFrom (moray.getState());
            const int counted = statistics ? statistics->rmsCount : 0;
            trace->counted.push_back (counted > countedBefore);
            countedBefore = counted;
        }
    }

    progress.finish();
    return hosting::pumpMessagesUntil ([&] { return learn.getValue() < 0.5f; }, learnTimerGraceMs);
}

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

int learnOne (const CommandLine& commandLine, const juce::File& input, const juce::File& bundle)
{
    const auto reader = openAudioInput (input);
    const auto saveTo =
        commandLine.hasValue ("save") ? fileArgument (commandLine.value ("save"), "--save") : juce::File();
    const auto plotFile =
        commandLine.hasValue ("plot") ? fileArgument (commandLine.value ("plot"), "--plot") : juce::File();

    HostedMoray moray (bundle, static_cast<int> (reader->numChannels), reader->sampleRate);

    // Without a take, changing a mode proposes nothing: these only choose how the take is read.
    moray.setModes (commandLine.settings, false);
    moray.set (*findParameterOption ("learn"), "On");

    if (! commandLine.has ("json"))
        std::cout << "Moray: " << bundle.getFullPathName() << "\n";

    LearnOutcome outcome;
    outcome.fileName = input.getFileName();
    outcome.sampleRate = reader->sampleRate;
    outcome.channels = static_cast<int> (reader->numChannels);
    outcome.fileSeconds = static_cast<double> (reader->lengthInSamples) / reader->sampleRate;

    LevelTrace trace;
    trace.blockSeconds = moray.getBlockSize() / reader->sampleRate;
    trace.duration = outcome.fileSeconds;

    const bool finished = feedUntilLearnEnds (moray, *reader, plotFile != juce::File() ? &trace : nullptr);
    const auto statistics = learnStatisticsFrom (moray.getState());

    if (statistics)
        outcome.measurements = measure (*statistics, reader->sampleRate);

    if (! finished)
        outcome.result = LearnOutcome::Result::incomplete;
    else if (! outcome.measurements || ! outcome.measurements->sufficient)
        outcome.result = LearnOutcome::Result::failed;
    else
        outcome.result = LearnOutcome::Result::learned;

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

        if (saveTo != juce::File())
        {
            const auto state = moray.getState();
            replaceFileWithData (saveTo, state.getData(), state.getSize());
        }
    }

    if (plotFile != juce::File())
        writePlot (drawLearnPlot ({ input.getFileName(), trace, outcome }), plotFile);

    if (commandLine.has ("json"))
    {
        std::cout << formatJson (outcome);
    }
    else
    {
        std::cout << formatReport (outcome);

        if (outcome.result == LearnOutcome::Result::learned && saveTo != juce::File())
            std::cout << "\nSaved to " << shownPath (saveTo) << "; use it with:\n  moray-cli process "
                      << shownPath (input) << " OUT.wav --state " << shownPath (saveTo) << "\n";

        if (plotFile != juce::File())
            std::cout << "Plot: " << shownPath (plotFile) << "\n";
    }

    if (outcome.result != LearnOutcome::Result::learned && saveTo != juce::File())
        std::cerr << "moray-cli: nothing saved to " << shownPath (saveTo) << "\n";

    return statusOf (outcome.result);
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
        jobs.push_back ({ commandLine.positional[i], arguments });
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
    commandLine.allowOnly (
        { "comp-mode", "play-style", "attack-mode", "all-modes", "json", "save", "plot", "plugin", "jobs" });
    batch::jobCount (commandLine, 1); // refuses a malformed --jobs before anything is done

    if (commandLine.positional.isEmpty())
        throw usageError ("usage: moray-cli " + usage);

    juce::Array<juce::File> inputs;
    for (const auto& name : commandLine.positional)
        inputs.add (fileArgument (name, "IN"));

    if (inputs.size() > 1)
        for (const auto* single : { "save", "plot" })
            if (commandLine.hasValue (single))
                throw usageError (juce::String ("--") + single + " keeps the result of one file: give one input");

    if (commandLine.hasValue ("save"))
    {
        const auto saveTo = fileArgument (commandLine.value ("save"), "--save");
        if (saveTo.isDirectory())
            throw usageError ("--save " + shownPath (saveTo) + " is a folder");
        output_safety::refuseInputAsOutput (saveTo, inputs, "--save");
    }

    if (commandLine.hasValue ("plot"))
    {
        const auto plotFile = fileArgument (commandLine.value ("plot"), "--plot");
        expectPngName (plotFile, "--plot");
        output_safety::refuseInputAsOutput (plotFile, inputs, "--plot");

        const auto saveTo =
            commandLine.hasValue ("save") ? fileArgument (commandLine.value ("save"), "--save") : juce::File();
        if (saveTo != juce::File() && (plotFile == saveTo || output_safety::isSameFile (plotFile, saveTo)))
            throw usageError ("--plot and --save are the same file");
    }

    const auto bundle = HostedMoray::locateBundle (commandLine.value ("plugin"));

    if (inputs.size() == 1)
        return learnOne (commandLine, inputs[0], bundle);

    HostedMoray::checkSettings (bundle, commandLine.settings);
    return learnMany (commandLine, inputs, bundle);
}
