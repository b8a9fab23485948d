#include "AudioFiles.h"
#include "CliError.h"
#include "Commands.h"
#include "HostedMoray.h"
#include "LearnReport.h"
#include "host/MessagePump.h"
#include "Progress.h"

#include <iostream>

namespace
{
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

/** Feeds the file until the plug-in switches Learn off or the file ends.
    Returns true if Learn finished.
*/
bool feedUntilLearnEnds (HostedMoray& moray, juce::AudioFormatReader& reader)
{
    auto& learn = moray.parameter ("Learn");
    const auto length = reader.lengthInSamples;
    juce::AudioBuffer<float> buffer (moray.getNumChannels(), HostedMoray::blockSize);
    Progress progress ("Learning", length);

    for (juce::int64 position = 0; position < length && learn.getValue() >= 0.5f;)
    {
        const auto n = static_cast<int> (juce::jmin<juce::int64> (HostedMoray::blockSize, length - position));
        reader.read (&buffer, 0, n, position, true, true);
        moray.process (buffer, n);
        position += n;
        progress.update (position);
    }

    progress.finish();
    return hosting::pumpMessagesUntil ([&] { return learn.getValue() < 0.5f; }, learnTimerGraceMs);
}
} // namespace

int runLearn (const CommandLine& commandLine)
{
    commandLine.expectPositional (
        1, "learn IN [--comp-mode M] [--play-style S] [--attack-mode A] [--all-modes] [--json] [--save FILE]");
    commandLine.allowOnly ({ "comp-mode", "play-style", "attack-mode", "all-modes", "json", "save", "plugin" });

    const auto input = fileArgument (commandLine.positional[0]);
    const auto reader = openAudioInput (input);
    const auto saveTo = commandLine.hasValue ("save") ? fileArgument (commandLine.value ("save")) : juce::File();

    if (saveTo != juce::File() && saveTo.isDirectory())
        throw usageError ("--save " + shownPath (saveTo) + " is a folder");

    HostedMoray moray (HostedMoray::locateBundle (commandLine.value ("plugin")), static_cast<int> (reader->numChannels),
                       reader->sampleRate);

    // Without a take, changing a mode proposes nothing: these only choose how the take is read.
    moray.setModes (commandLine.settings, false);
    moray.set (*findParameterOption ("learn"), "On");

    LearnOutcome outcome;
    outcome.fileName = input.getFileName();
    outcome.sampleRate = reader->sampleRate;
    outcome.channels = static_cast<int> (reader->numChannels);
    outcome.fileSeconds = static_cast<double> (reader->lengthInSamples) / reader->sampleRate;

    const bool finished = feedUntilLearnEnds (moray, *reader);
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
        outcome.chosen = readProposal (moray);

        if (commandLine.has ("all-modes"))
        {
            const juce::StringArray chosenModes { outcome.chosen.compMode, outcome.chosen.playStyle,
                                                  outcome.chosen.attackMode };

            for (const auto& comp : moray.choices ("Comp Mode"))
                for (const auto& style : moray.choices ("Play Style"))
                    for (const auto& attack : moray.choices ("Attack Mode"))
                        outcome.allModes.push_back (proposalFor (moray, { comp, style, attack }));

            // Leave the plug-in, and what --save keeps, on the modes asked for.
            outcome.chosen = proposalFor (moray, chosenModes);
        }

        if (saveTo != juce::File())
        {
            const auto state = moray.getState();
            replaceFileWithData (saveTo, state.getData(), state.getSize());
        }
    }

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
    }

    if (outcome.result != LearnOutcome::Result::learned && saveTo != juce::File())
        std::cerr << "moray-cli: nothing saved to " << shownPath (saveTo) << "\n";

    return outcome.result == LearnOutcome::Result::learned ? 0 : 1;
}
