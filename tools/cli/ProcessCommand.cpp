#include "AudioFiles.h"
#include "CliError.h"
#include "Commands.h"
#include "HostedMoray.h"
#include "Progress.h"
#include "SavedState.h"

#include <iostream>

namespace
{
bool isMode (const ParameterSetting& setting)
{
    const juce::String name (setting.parameter->name);
    return name == "Comp Mode" || name == "Play Style" || name == "Attack Mode";
}

juce::String settingsSummary (const HostedMoray& moray)
{
    const auto on = [&] (const char* name) { return moray.text (name) == "On"; };

    return "threshold " + moray.text ("Threshold") + " dB, ratio " + moray.text ("Ratio") + ":1, attack "
           + moray.text ("Attack") + " ms, release "
           + (on ("Auto Release") ? juce::String ("auto") : moray.text ("Release") + " ms") + ", output "
           + moray.text ("Output") + " dB" + (on ("Auto MakeUp") ? " + auto make-up" : "");
}
} // namespace

int runProcess (const CommandLine& commandLine)
{
    commandLine.expectPositional (2, "process IN OUT.wav [--state FILE] [--threshold DB] [--ratio N] ...");
    commandLine.allowOnly ({ "parameters", "state", "plugin" });

    for (const auto& setting : commandLine.settings)
        if (juce::String (setting.parameter->name) == "Learn"
            && ! juce::StringArray { "off", "0", "false", "no" }.contains (setting.value, true))
            throw usageError (
                setting.spelling + " " + setting.value
                + ": process does not learn; run 'moray-cli learn IN --save FILE', then process with --state FILE");

    const auto input = fileArgument (commandLine.positional[0]);
    const auto output = fileArgument (commandLine.positional[1]);
    const auto reader = openAudioInput (input);

    juce::MemoryBlock state;

    if (commandLine.hasValue ("state"))
    {
        const auto stateFile = fileArgument (commandLine.value ("state"));

        if (! stateFile.existsAsFile())
            throw CliError ("--state " + shownPath (stateFile) + ": no such file");

        if (! stateFile.loadFileAsData (state))
            throw CliError ("--state " + shownPath (stateFile) + ": cannot read it");
    }

    const auto channels = static_cast<int> (reader->numChannels);
    const auto bundle = HostedMoray::locateBundle (commandLine.value ("plugin"));
    HostedMoray moray (bundle, channels, reader->sampleRate);
    std::cout << "Moray: " << bundle.getFullPathName() << "\n";

    if (! state.isEmpty())
    {
        try
        {
            moray.setState (state);
        }
        catch (const CliError& error)
        {
            throw CliError ("--state " + commandLine.value ("state") + ": " + error.what());
        }
    }

    // A mode change re-derives the four settings from a saved Learn take, so
    // modes go first and the other options override what they propose.
    std::vector<ParameterSetting> modes, others;
    for (const auto& setting : commandLine.settings)
        (isMode (setting) ? modes : others).push_back (setting);

    moray.setModes (modes, learnStatisticsFrom (state).has_value());
    for (const auto& setting : others)
        moray.set (setting);

    const int bits = outputBitDepth (*reader);
    WavOutput out (output, reader->sampleRate, channels, bits);

    const auto length = reader->lengthInSamples;
    juce::AudioBuffer<float> buffer (channels, HostedMoray::blockSize);
    Progress progress ("Processing", length);

    // The plug-in has no latency and no tail: one block out for each block in.
    for (juce::int64 position = 0; position < length;)
    {
        const auto n = static_cast<int> (juce::jmin<juce::int64> (HostedMoray::blockSize, length - position));

        if (! reader->read (&buffer, 0, n, position, true, true))
            throw CliError ("reading " + shownPath (input) + " failed at sample " + juce::String (position));

        moray.process (buffer, n);
        out.write (buffer, n);
        position += n;
        progress.update (position);
    }

    progress.finish();
    out.commit();

    std::cout << "Wrote " << shownPath (output) << " (" << juce::roundToInt (reader->sampleRate) << " Hz, "
              << (channels == 1 ? "mono" : "stereo") << ", " << (bits == 32 ? "32-bit float" : "24-bit") << ", "
              << juce::String (static_cast<double> (length) / reader->sampleRate, 1) << " s) with "
              << settingsSummary (moray) << "\n";
    return 0;
}
