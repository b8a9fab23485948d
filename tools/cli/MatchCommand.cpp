/*
 * Searches for the compressor setting whose output on the given takes comes closest, in measured
 * dynamics, to a reference track. learnMatch() drives it: the reference is measured as a stream,
 * the takes are loaded into memory and measured dry, and learnFrom() gets a starting setting from
 * the plug-in. match::search then has Evaluator::run() play the takes at candidate settings, each
 * worker on its own plug-in instance, and scores them by their distance to the reference. The
 * winner is played again for the report, and the --save and --plot files are committed together
 * near the end.
 */
#include "AudioInput.h"
#include "Batch.h"
#include "CliError.h"
#include "Commands.h"
#include "FileNames.h"
#include "HostedMoray.h"
#include "MatchReport.h"
#include "OutputFile.h"
#include "Plot.h"
#include "Progress.h"
#include "SessionCapture.h"

#include "dsp/SuggestionRules.h"
#include "host/MessagePump.h"

#include <iostream>
#include <mutex>
#include <optional>

namespace
{
constexpr int defaultEvaluations = 240, fewestEvaluations = 40, mostEvaluations = 100000;
constexpr double mostBudgetSeconds = 3600.0;

// A reference or take must be long enough, and hold enough notes, for its
// figures to mean something.
constexpr double shortestSeconds = 8.0;
constexpr int fewestNotes = 4;

// Every evaluation plays the takes' first channel from memory: 400 MB at most.
constexpr juce::int64 mostTakeSamples = 100'000'000;
constexpr int readBlock = 65536;

// Reads --budget as one of two kinds: "100" gives { 100, {} }, a count of evaluations, and "20s"
// gives { 0, 20.0 }, where the filled seconds mark a limit in time. Both ranges include their
// ends, so "40" passes and "39" throws.
match::Budget budgetOf (const CommandLine& commandLine)
{
    if (! commandLine.hasValue ("budget"))
        return { defaultEvaluations, {} };

    const auto text = commandLine.value ("budget");
    const bool inSeconds = text.endsWithChar ('s');
    const auto number = inSeconds ? text.dropLastCharacters (1) : text;
    // Needed because getDoubleValue() reads a leading number and ignores what follows. A decimal
    // point is allowed for seconds alone, and at most one: with none, both index searches give -1
    // and agree, while "1.2.3s" gives two different positions and is refused.
    const bool plain = number.containsOnly (inSeconds ? "0123456789." : "0123456789")
                       && number.containsAnyOf ("0123456789")
                       && number.indexOfChar ('.') == number.lastIndexOfChar ('.');
    const auto value = number.getDoubleValue();

    if (plain && inSeconds && value >= 1.0 && value <= mostBudgetSeconds)
        return { 0, value };
    if (plain && ! inSeconds && value >= fewestEvaluations && value <= mostEvaluations)
        return { static_cast<int> (value), {} };

    throw usageError ("--budget " + text + ": give evaluations, a whole number from " + juce::String (fewestEvaluations)
                      + " to " + juce::String (mostEvaluations) + ", or seconds, such as 20s (1s to "
                      + juce::String (mostBudgetSeconds, 0) + "s)");
}

/** The channel Learn listens to, the first, of every take, in memory. */
struct Takes
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> samples;
    juce::int64 total = 0;
};

double seconds (juce::int64 samples, double rate)
{
    return static_cast<double> (samples) / rate;
}

// Goes over the inputs twice: first for rates and lengths, then for the samples. Each take keeps
// its own vector, in the order of the inputs, so that later playing can follow the same order.
Takes readTakes (const juce::Array<juce::File>& inputs)
{
    Takes takes;

    // Each take checked first, so a long session fails before it is read.
    for (const auto& input : inputs)
    {
        const AudioInput take (input);
        // While no samples have been counted, the take sets the session's rate; after that a take
        // must have exactly that rate, as nothing here resamples.
        if (takes.total == 0)
            takes.sampleRate = take.sampleRate();
        else if (! juce::exactlyEqual (take.sampleRate(), takes.sampleRate))
            throw CliError ("matching takes them as one session, at one rate: " + shownPath (inputs[0]) + " is "
                            + juce::String (takes.sampleRate) + " Hz, " + shownPath (input) + " is "
                            + juce::String (take.sampleRate()) + " Hz");
        takes.total += take.length();
    }

    // At 48000 Hz the limit comes to 100,000,000 / 48000 = 2083 s, which the message gives as 34.7
    // min.
    if (takes.total > mostTakeSamples)
        throw CliError ("the takes are " + juce::String (seconds (takes.total, takes.sampleRate) / 60.0, 1)
                        + " min long; matching plays them from memory, at most "
                        + juce::String (seconds (mostTakeSamples, takes.sampleRate) / 60.0, 1)
                        + " min at this rate: give fewer or shorter takes");

    for (const auto& input : inputs)
    {
        AudioInput reader (input);
        juce::AudioBuffer<float> buffer (reader.numChannels(), readBlock);
        auto& samples = takes.samples.emplace_back();
        samples.reserve (static_cast<size_t> (reader.length()));

        for (juce::int64 position = 0; position < reader.length();)
        {
            // The last block is cut to what is left: a take of 100000 samples is read as 65536 and
            // then 34464.
            const auto n = static_cast<int> (std::min<juce::int64> (readBlock, reader.length() - position));
            reader.read (buffer, n);
            samples.insert (samples.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            position += n;
        }
    }

    return takes;
}

// Refuses a low rate before a meter is built; what names the audio in the message. The reference
// and the takes both pass through here, and their rates may differ from each other.
dynamics::Meter meterAt (double sampleRate, const juce::String& what)
{
    if (sampleRate < 8000.0)
        throw CliError (what + " is at " + juce::String (sampleRate)
                        + " Hz; dynamics are measured at 8000 Hz and above");
    return dynamics::Meter (sampleRate);
}

/** The reference's figures, read as it streams: it is never held whole. */
dynamics::Figures measureReference (const juce::File& file)
{
    // Only channel 0 reaches the meter, the same channel readTakes() keeps, so that the two sides
    // are compared alike. The buffer still needs room for all the file's channels, because the
    // reader fills them together.
    AudioInput reader (file);
    auto meter = meterAt (reader.sampleRate(), shownPath (file));
    juce::AudioBuffer<float> buffer (reader.numChannels(), readBlock);
    Progress progress ("Measuring", reader.length());

    for (juce::int64 position = 0; position < reader.length();)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (readBlock, reader.length() - position));
        reader.read (buffer, n);
        meter.add (buffer.getReadPointer (0), static_cast<size_t> (n));
        position += n;
        progress.update (position);
    }

    progress.finish();
    return meter.result();
}

/** Refuses figures too few to match: silence, a short track, too few notes. */
void checkMeasurable (const dynamics::Figures& figures, const juce::String& what)
{
    // The order decides which message and exit status the user gets. Too short a recording ends as
    // incomplete, since more playing would help; silence comes before the note count, because a
    // silent track would fail that too with a less useful message.
    if (figures.seconds < shortestSeconds)
        throw CliError (what + " lasts " + juce::String (figures.seconds, 1) + " s; matching needs "
                            + juce::String (shortestSeconds, 0) + " s or more",
                        exitLearnIncomplete);
    if (! figures.integratedLufs)
        throw CliError (what + " is silent: it has no dynamics to match", exitLearnFailed);
    if (figures.notes < fewestNotes)
        throw CliError (what + " holds " + juce::String (figures.notes) + " notes Moray can tell apart; matching needs "
                            + juce::String (fewestNotes) + " or more",
                        exitLearnFailed);
}

/** The setting, AUTO make-up on and Output, handed to the plug-in. */
void apply (HostedMoray& moray, const match::Setting& s, double outputDb)
{
    // Writes every field of the setting on each call, so that nothing of the previous candidate
    // stays behind on an instance that is used again. AUTO make-up is forced on here, which is why
    // the report can state it as a fixed fact.
    moray.setPlain (parameters::threshold, static_cast<float> (s.thresholdDb));
    moray.setPlain (parameters::ratio, static_cast<float> (s.ratio));
    moray.setPlain (parameters::attack, static_cast<float> (s.attackMs));
    moray.setPlain (parameters::release, static_cast<float> (s.releaseMs));
    moray.setPlain (parameters::autoRelease, s.autoRelease ? 1.0f : 0.0f);
    moray.setPlain (parameters::autoMakeUp, 1.0f);
    moray.setPlain (parameters::output, static_cast<float> (outputDb));
}

/** Runs settings over the takes, one hosted Moray per worker. */
class Evaluator
{
public:
    // Loads the plug-in once per worker, mono and at the takes' rate, so that the search pays this
    // cost only at the start. There must be at least one worker, as first() and worker 0 are used
    // outside the search too.
    Evaluator (const juce::File& bundle, const Takes& t, const std::vector<std::size_t>& notes, int workers)
        : takes (t), onsets (notes)
    {
        for (int i = 0; i < workers; ++i)
            instances.push_back (std::make_unique<HostedMoray> (bundle, 1, takes.sampleRate));
    }

    /** The figures of Moray's output at the setting (and Output), the takes
        played one after another from a fresh start, in the plug-in's blocks.
    */
    dynamics::Figures run (const match::Setting& s, int worker, double outputDb = 0.0) const
    {
        // The worker number picks the instance. The method is const but changes that plug-in's
        // state, so two threads must not call it with the same number at once.
        auto& moray = *instances[static_cast<size_t> (worker)];
        apply (moray, s, outputDb);
        moray.restart();

        dynamics::Meter meter (takes.sampleRate);
        juce::AudioBuffer<float> block (1, moray.getBlockSize());

        for (const auto& take : takes.samples)
            for (size_t position = 0; position < take.size();)
            {
                // The position starts again with each take, but the plug-in and the meter carry
                // on, so the takes are heard as one session. A take's last block may be shorter
                // than the plug-in's block size.
                const auto n = std::min (take.size() - position, static_cast<size_t> (moray.getBlockSize()));
                block.copyFrom (0, 0, take.data() + position, static_cast<int> (n));
                moray.process (block, static_cast<int> (n));
                meter.add (block.getReadPointer (0), n);
                position += n;
            }

        // Passes the onsets found in the dry takes, so that each setting is measured with the same
        // list of notes rather than with one that compression could have changed.
        return meter.result (&onsets);
    }

    // The instance that worker 0 plays on, so it must not be touched while the search is running.
    HostedMoray& first() const { return *instances.front(); }

private:
    // Both are references: the takes and the dry figures that own the onsets must outlive the
    // evaluator and stay unchanged while it is in use.
    const Takes& takes;
    const std::vector<std::size_t>& onsets;
    std::vector<std::unique_ptr<HostedMoray>> instances;
};

/** Learn over the takes as one, as `learn --together` does; the plug-in
    then holds that take and proposes from it.
*/
match::Setting learnFrom (const Takes& takes, HostedMoray& moray, const CommandLine& commandLine)
{
    SessionCapture capture (takes.sampleRate, HostedMoray::defaultBlockSize, takes.total);
    for (const auto& take : takes.samples)
        for (size_t position = 0; position < take.size(); position += readBlock)
            capture.add (take.data() + position,
                         static_cast<int> (std::min (take.size() - position, static_cast<size_t> (readBlock))));
    capture.finish();

    const auto statistics = capture.statistics();
    // rmsCount counts samples here, so dividing it by the rate gives seconds of signal: 96000 at
    // 48000 Hz reads as 2.0 s. Quiet passages do not count, so a long take can still fall short.
    if (statistics.rmsCount < static_cast<int> (takes.sampleRate * LearnAnalyzer::captureSeconds))
        throw CliError ("the take held " + juce::String (statistics.rmsCount / takes.sampleRate, 1)
                            + " s of signal above -60 dBFS, and Learn, which the search starts from, needs "
                            + juce::String (LearnAnalyzer::captureSeconds, 1) + " s",
                        exitLearnIncomplete);
    if (! holdsEnoughSignal (statistics))
        throw CliError (juce::String (learnFailedTitle) + ": the take holds too little signal to learn from",
                        exitLearnFailed);

    // The modes are set and the take handed over before the proposal is asked for, as the proposal
    // is made from what the plug-in then holds.
    moray.setModes (commandLine.settings, false);
    moray.holdTake (statistics);
    moray.proposeFromTake();

    // The proposal is read back from the parameters' display text, so it has the precision the
    // plug-in shows; getDoubleValue() ignores the unit after the number.
    const auto number = [&moray] (parameters::Index index) { return moray.text (index).getDoubleValue(); };
    return { number (parameters::threshold), number (parameters::ratio), number (parameters::attack),
             number (parameters::release), moray.text (parameters::autoRelease) == "On" };
}

/** The state --save keeps: the plug-in holding the take, at the proposal. */
juce::MemoryBlock proposedState (HostedMoray& moray, const match::Setting& s, double outputDb)
{
    // The search leaves this instance at whichever candidate it played last, so the proposal has
    // to be applied again before the state is taken.
    apply (moray, s, outputDb);

    // The values reach the plug-in with its next block, as a host's do.
    juce::AudioBuffer<float> silence (1, moray.getBlockSize());
    silence.clear();
    moray.process (silence, moray.getBlockSize());
    // Lets pending messages be handled before the state is read.
    hosting::pumpMessages (50);
    return moray.getState();
}

// One take goes by its file name; three are called "3 takes together".
juce::String sessionName (const juce::Array<juce::File>& takes)
{
    return takes.size() == 1 ? file_names::shown (takes[0].getFileName())
                             : juce::String (takes.size()) + " takes together";
}
} // namespace

// Runs the whole match and returns exitOk even when the proposal does not reach the reference;
// that outcome is told in the report. Failures leave as exceptions with their own exit status.
int learnMatch (const CommandLine& commandLine, const juce::File& referenceFile, const juce::Array<juce::File>& inputs,
                const juce::File& bundle)
{
    // The options are read before any audio, so a mistyped budget fails at once and not after
    // minutes of measuring.
    const auto budget = budgetOf (commandLine);
    const int jobs = batch::jobCount (commandLine, 1000);
    const bool json = commandLine.has ("json");

    // Both stay empty unless asked for. They are set up early, but written only after the search.
    std::optional<OutputFile> save, plot;
    if (commandLine.hasValue ("save"))
        save.emplace (fileArgument (commandLine.value ("save"), "--save"), "--save");
    if (commandLine.hasValue ("plot"))
        plot.emplace (fileArgument (commandLine.value ("plot"), "--plot"), "--plot");

    // With --json this line is left out, so that the JSON is not preceded by plain text.
    if (! json)
        std::cout << "Moray: " << bundle.getFullPathName() << "\n" << std::flush;

    MatchOutcome outcome;
    outcome.referenceName = file_names::shown (referenceFile.getFileName());
    outcome.takeName = sessionName (inputs);
    outcome.takes = inputs.size();
    outcome.jobs = jobs;

    // Measured and checked before the takes are loaded, so an unusable reference costs no time or
    // memory for them.
    outcome.reference = measureReference (referenceFile);
    outcome.referenceSeconds = outcome.reference.seconds;
    checkMeasurable (outcome.reference, "the reference " + shownPath (referenceFile));

    const auto takes = readTakes (inputs);
    outcome.takeSeconds = seconds (takes.total, takes.sampleRate);
    {
        // The dry takes go through one meter in the order they will be played, which gives the
        // "before" figures and the onsets every later run is measured with.
        auto meter = meterAt (takes.sampleRate, outcome.takeName);
        for (const auto& take : takes.samples)
            meter.add (take.data(), take.size());
        outcome.before = meter.result();
    }
    checkMeasurable (outcome.before, inputs.size() == 1 ? "the take " + shownPath (inputs[0]) : "the takes together");

    Evaluator evaluator (bundle, takes, outcome.before.onsets, jobs);
    auto& main = evaluator.first();
    // Rounded once here, so the setting the search starts from is the same one that is played and
    // reported as Learn's.
    outcome.learnedSetting = learnFrom (takes, main, commandLine).rounded();

    // The search, each worker on its own instance; the progress shared.
    std::mutex progressLock;
    // A time budget counts in percent, because the number of evaluations is not known beforehand.
    Progress progress ("Matching", budget.seconds ? juce::int64 (100) : juce::int64 (budget.evaluations));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto found = match::search (
        outcome.learnedSetting,
        [&] (const match::Setting& setting, int worker)
        { return dynamics::distance (evaluator.run (setting, worker), outcome.reference); },
        jobs, budget,
        [&] (int done, int planned)
        {
            // The lock keeps updates from different workers from mixing. For a budget of 20 s,
            // 5000 ms gone gives 5000 / (20 * 10) = 25 percent; the value is held at 99 because
            // the search may run a little past its time.
            const std::lock_guard<std::mutex> guard (progressLock);
            if (budget.seconds)
                progress.update (
                    juce::jlimit (juce::int64 (0), juce::int64 (99),
                                  static_cast<juce::int64> ((juce::Time::getMillisecondCounterHiRes() - started)
                                                            / (*budget.seconds * 10.0))));
            else
                progress.update (std::min (done, planned));
        });
    progress.finish();

    outcome.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    outcome.evaluations = found.evaluations;
    outcome.outOfTime = found.outOfTime;
    outcome.proposal = found.best.setting;

    // The search hands back a setting, not its figures, so the winner and Learn's setting are
    // played once more. The search has returned by now, so worker 0's instance is free.
    outcome.after = evaluator.run (outcome.proposal, 0);
    outcome.learned = evaluator.run (outcome.learnedSetting, 0);

    // Output then sets the loudness: a fixed gain, which changes no figure.
    if (commandLine.has ("match-loudness") && outcome.after.integratedLufs && outcome.reference.integratedLufs)
    {
        // With the reference at -20.0 LUFS and the result at -23.26, 3.26 dB are wanted and Output
        // is set to 3.3. The value is then held within Output's range, which may leave a gap.
        const auto wanted = *outcome.reference.integratedLufs - *outcome.after.integratedLufs;
        const auto& output = parameters::all[parameters::output];
        outcome.outputDb = juce::jlimit (static_cast<double> (output.minimum), static_cast<double> (output.maximum),
                                         std::round (wanted * 10.0) / 10.0);
        // Played again with the gain, so that the remaining gap is measured and not assumed. It is
        // positive when the result is still quieter than the reference.
        outcome.after = evaluator.run (outcome.proposal, 0, *outcome.outputDb);
        if (outcome.after.integratedLufs)
            outcome.loudnessApart = *outcome.reference.integratedLufs - *outcome.after.integratedLufs;
    }

    // Taken after the loudness step, so the "after" distance belongs to the figures that are
    // reported.
    outcome.distanceBefore = dynamics::distance (outcome.before, outcome.reference);
    outcome.distanceAfter = dynamics::distance (outcome.after, outcome.reference);
    outcome.distanceLearned = dynamics::distance (outcome.learned, outcome.reference);

    if (save)
    {
        // Must be the first instance: it is the one learnFrom() gave the take to, and the saved
        // state is meant to hold it.
        const auto state = proposedState (main, outcome.proposal, outcome.outputDb.value_or (0.0));
        save->write (state.getData(), state.getSize());
    }
    if (plot)
        writePlot (drawMatchPlot (outcome), *plot);
    // Reached only when both files have been written, so an error while drawing the plot does not
    // leave a new saved state on its own.
    commitTogether ({ save ? &*save : nullptr, plot ? &*plot : nullptr });

    if (json)
    {
        std::cout << formatMatchJson (outcome);
        return exitOk;
    }

    std::cout << formatMatchReport (outcome);
    if (save)
        std::cout << "\nSaved to " << shownPath (save->destination()) << "; use it with:\n  moray-cli process "
                  << (inputs.size() == 1 ? shownPath (inputs[0]) + " OUT.wav" : juce::String ("TAKES... --out-dir DIR"))
                  << " --state " << shownPath (save->destination()) << "\n";
    if (plot)
        std::cout << "Plot: " << shownPath (plot->destination()) << "\n";
    return exitOk;
}
