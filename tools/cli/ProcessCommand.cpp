#include "AudioFiles.h"
#include "Batch.h"
#include "CliError.h"
#include "Commands.h"
#include "HostedMoray.h"
#include "Loudness.h"
#include "OutputSafety.h"
#include "Plot.h"
#include "Progress.h"

#include <cmath>
#include <iostream>

namespace
{
const juce::String usage =
    "process IN OUT.wav|.flac|.aiff [--bits 16|24|32f] [--state FILE | --preset NAME] [--plot FILE.png]\n"
    "                         [PARAMETER VALUE...]\n"
    "       moray-cli process IN... --out-dir DIR [--format wav|flac|aiff] [--jobs N] [...]";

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

float peakDb (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    return juce::Decibels::gainToDecibels (buffer.getMagnitude (0, numSamples), -100.0f);
}

/** --block-size: the host buffer to process in, as a DAW's. */
int blockSizeOption (const CommandLine& commandLine)
{
    return static_cast<int> (commandLine.number ("block-size", HostedMoray::defaultBlockSize, 1, 65536, true));
}

juce::MemoryBlock loadState (const CommandLine& commandLine)
{
    juce::MemoryBlock state;

    if (commandLine.hasValue ("state"))
    {
        const auto stateFile = fileArgument (commandLine.value ("state"), "--state");

        if (! stateFile.existsAsFile())
            throw CliError ("--state " + shownPath (stateFile) + ": no such file");

        if (! stateFile.loadFileAsData (state))
            throw CliError ("--state " + shownPath (stateFile) + ": cannot read it");

        if (state.isEmpty())
            throw CliError ("--state " + shownPath (stateFile) + " is empty: it holds no settings");
    }

    return state;
}

/** --format: the extension of the files --out-dir writes. */
juce::String outputExtension (const CommandLine& commandLine)
{
    if (! commandLine.hasValue ("format"))
        return ".wav";

    const auto name = commandLine.value ("format").toLowerCase();
    for (const auto format : { OutputFormat::wav, OutputFormat::flac, OutputFormat::aiff })
        if (name == nameOf (format).toLowerCase())
            return extensionOf (format);

    throw usageError ("--format " + commandLine.value ("format") + ": choose wav, flac or aiff");
}

/** The loudness of the input and the output, and what it says of the evenness. */
juce::String formatLoudness (const ProgrammeLoudness& loudness)
{
    juce::String text;
    text << "Loudness (EBU R 128): input " << describe (loudness.input) << "; output " << describe (loudness.output)
         << "\n";

    if (loudness.input.rangeLu && loudness.output.rangeLu && *loudness.input.rangeLu > 0.0)
    {
        // Judged on the figures as shown, to a tenth of a unit.
        const auto shown = [] (double lu) { return std::round (lu * 10.0) / 10.0; };
        const auto narrower = shown (*loudness.input.rangeLu) - shown (*loudness.output.rangeLu);
        if (std::abs (narrower) < 0.05)
            text << "The loudness range is the input's: the bass is as even as it was.\n";
        else
            text << "The loudness range is " << juce::String (std::abs (narrower), 1) << " LU "
                 << (narrower > 0.0 ? "narrower" : "wider") << " than the input's: the bass is "
                 << (narrower > 0.0 ? "more" : "less") << " even.\n";
    }

    return text;
}

/** One file through Moray: IN into OUT, and the picture if asked for. */
int processOne (const CommandLine& commandLine, const juce::File& input, const juce::File& output,
                const juce::File& bundle)
{
    const auto reader = openAudioInput (input);
    const auto state = loadState (commandLine);
    const auto plotFile =
        commandLine.hasValue ("plot") ? fileArgument (commandLine.value ("plot"), "--plot") : juce::File();
    const auto channels = static_cast<int> (reader->numChannels);

    HostedMoray moray (bundle, channels, reader->sampleRate, blockSizeOption (commandLine));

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

    // A preset is where the options start from.
    auto settings = commandLine.hasValue ("preset") ? presetSettings (commandLine.value ("preset"), moray)
                                                    : std::vector<ParameterSetting>();
    settings.insert (settings.end(), commandLine.settings.begin(), commandLine.settings.end());

    // A mode change re-derives the four settings from a saved Learn take, so
    // modes go first and the other options override what they propose.
    std::vector<ParameterSetting> modes, others;
    for (const auto& setting : settings)
        (isMode (setting) ? modes : others).push_back (setting);

    moray.setModes (modes, holdsUsableTake (state));
    for (const auto& setting : others)
        moray.set (setting);

    std::cout << "Moray: " << bundle.getFullPathName() << "\n";

    const auto format = outputFormatFor (output);
    const auto depth = commandLine.hasValue ("bits") ? sampleDepthFromText (commandLine.value ("bits"))
                                                     : outputDepthFor (*reader, format);
    AudioOutput out (output, reader->sampleRate, channels, depth);
    LoudnessMeter inputLoudness (channels, reader->sampleRate), outputLoudness (channels, reader->sampleRate);

    const auto length = reader->lengthInSamples;
    juce::AudioBuffer<float> buffer (channels, moray.getBlockSize());
    Progress progress ("Processing", length);

    LevelTrace trace;
    trace.blockSeconds = moray.getBlockSize() / reader->sampleRate;
    trace.duration = static_cast<double> (length) / reader->sampleRate;

    // The plug-in has no latency and no tail: one block out for each block in.
    for (juce::int64 position = 0; position < length;)
    {
        const auto n = static_cast<int> (juce::jmin<juce::int64> (moray.getBlockSize(), length - position));

        readSamples (*reader, buffer, n, position, input);
        trace.inputDb.push_back (peakDb (buffer, n));
        inputLoudness.add (buffer, n);
        moray.process (buffer, n);
        trace.outputDb.push_back (peakDb (buffer, n));
        outputLoudness.add (buffer, n);
        out.write (buffer, n);
        position += n;
        progress.update (position);
    }

    progress.finish();
    out.commit();

    const auto summary = settingsSummary (moray);
    const ProgrammeLoudness loudness { inputLoudness.result(), outputLoudness.result() };
    std::cout << "Wrote " << shownPath (output) << " (" << juce::roundToInt (reader->sampleRate) << " Hz, "
              << (channels == 1 ? "mono" : "stereo") << ", " << describe (depth, format) << ", "
              << juce::String (trace.duration, 1) << " s) with " << summary << "\n"
              << formatLoudness (loudness);

    if (plotFile != juce::File())
    {
        writePlot (drawProcessPlot (
                       { input.getFileName(), summary, moray.text ("Threshold").getFloatValue(), trace, loudness }),
                   plotFile);
        std::cout << "Plot: " << shownPath (plotFile) << "\n";
    }

    return exitOk;
}

/** Many files into a folder, each by a moray-cli of its own. */
int processMany (const CommandLine& commandLine, const juce::Array<juce::File>& inputs,
                 const juce::Array<juce::File>& outputs, const juce::File& bundle)
{
    std::vector<batch::Job> jobs;
    const auto options = commandLine.optionArgumentsExcept ({ "out-dir", "format", "jobs", "plugin" });

    for (int i = 0; i < inputs.size(); ++i)
    {
        juce::StringArray arguments { "process", "--plugin", bundle.getFullPathName() };
        arguments.addArray (options);
        arguments.addArray ({ "--", inputs[i].getFullPathName(), outputs[i].getFullPathName() });
        jobs.push_back ({ commandLine.positional[i], arguments });
    }

    const int parallel = batch::jobCount (commandLine, jobs.size());
    int status = exitOk, done = 0, failures = 0;
    std::cout << "Moray: " << bundle.getFullPathName() << "\n";
    const auto width = static_cast<int> (juce::String (static_cast<int> (jobs.size())).length());

    batch::run (jobs, parallel,
                [&] (size_t index, const batch::Result& result)
                {
                    const auto count = "[" + juce::String (++done).paddedLeft (' ', width) + "/"
                                       + juce::String (static_cast<int> (jobs.size())) + "] ";
                    if (result.status == exitOk)
                        std::cout << count << jobs[index].label << " -> "
                                  << shownPath (outputs[static_cast<int> (index)]) << "\n"
                                  << std::flush;
                    else
                        std::cerr << count << jobs[index].label << ": " << batch::reasonOf (result) << "\n"
                                  << std::flush;

                    failures += result.status == exitOk ? 0 : 1;
                    status = mostSevere (status, result.status);
                });

    std::cout << "Processed " << static_cast<int> (jobs.size()) - failures << " of " << static_cast<int> (jobs.size())
              << " files into " << shownPath (outputs[0].getParentDirectory())
              << (failures > 0 ? " (" + juce::String (failures) + " failed)" : juce::String()) << "\n";
    return status;
}
} // namespace

int runProcess (const CommandLine& commandLine)
{
    commandLine.allowOnly (
        { "parameters", "state", "preset", "plugin", "plot", "out-dir", "format", "jobs", "block-size", "bits" });
    batch::jobCount (commandLine, 1); // refuses a malformed --jobs before anything is done
    blockSizeOption (commandLine);    // and a malformed --block-size
    if (commandLine.hasValue ("bits"))
        sampleDepthFromText (commandLine.value ("bits")); // and --bits

    if (commandLine.hasValue ("state") && commandLine.hasValue ("preset"))
        throw usageError ("--state and --preset both set every control: give one of them");
    if (commandLine.hasValue ("preset"))
        checkPresetName (commandLine.value ("preset")); // before anything is done

    for (const auto& setting : commandLine.settings)
        if (juce::String (setting.parameter->name) == "Learn"
            && ! juce::StringArray { "off", "0", "false", "no" }.contains (setting.value, true))
            throw usageError (
                setting.spelling + " " + setting.value
                + ": process does not learn; run 'moray-cli learn IN --save FILE', then process with --state FILE");

    juce::Array<juce::File> inputs, outputs;

    if (commandLine.hasValue ("out-dir"))
    {
        if (commandLine.positional.isEmpty())
            throw usageError ("usage: moray-cli " + usage);

        const auto extension = outputExtension (commandLine);
        const auto folder = fileArgument (commandLine.value ("out-dir"), "--out-dir");
        if (! folder.isDirectory())
            throw CliError ("--out-dir " + shownPath (folder) + ": no such folder (make it first)");

        for (const auto& name : commandLine.positional)
        {
            const auto input = fileArgument (name, "IN");
            const auto output = childFile (folder, input.getFileNameWithoutExtension() + extension);

            for (int i = 0; i < outputs.size(); ++i)
                if (outputs[i] == output)
                    throw usageError (commandLine.positional[i] + " and " + name + " would both become "
                                      + shownPath (output));

            inputs.add (input);
            outputs.add (output);
        }
    }
    else
    {
        if (commandLine.hasValue ("format"))
            throw usageError ("--format names the files --out-dir writes; a single OUT's name gives its format");
        // An empty name is named before the count is judged: the last is OUT.
        for (int i = 0; i < commandLine.positional.size(); ++i)
            if (commandLine.positional[i].isEmpty())
                fileArgument ({}, i > 0 && i == commandLine.positional.size() - 1 ? "OUT" : "IN");
        if (commandLine.positional.size() > 2)
            throw usageError ("several inputs go into a folder: add --out-dir DIR (usage: moray-cli " + usage + ")");
        commandLine.expectPositional (2, usage);
        inputs.add (fileArgument (commandLine.positional[0], "IN"));
        outputs.add (fileArgument (commandLine.positional[1], "OUT"));
    }

    if (inputs.size() > 1 && commandLine.hasValue ("plot"))
        throw usageError ("--plot draws one file: give one input, or leave --plot out");

    // Nothing moray-cli writes may be one of its inputs, however it is named.
    const auto stateFile =
        commandLine.hasValue ("state") ? fileArgument (commandLine.value ("state"), "--state") : juce::File();
    for (const auto& output : outputs)
    {
        const auto format = outputFormatFor (output);
        if (commandLine.hasValue ("bits"))
            expectDepthFits (sampleDepthFromText (commandLine.value ("bits")), format, output);
        output_safety::refuseInputAsOutput (output, inputs, "the output");
        if (stateFile != juce::File())
            output_safety::refuseInputAsOutput (output, { stateFile }, "the output");
    }

    if (commandLine.hasValue ("plot"))
    {
        const auto plotFile = fileArgument (commandLine.value ("plot"), "--plot");
        expectPngName (plotFile, "--plot");
        output_safety::refuseInputAsOutput (plotFile, inputs, "--plot");
        if (stateFile != juce::File())
            output_safety::refuseInputAsOutput (plotFile, { stateFile }, "--plot");
        if (plotFile == outputs[0] || output_safety::isSameFile (plotFile, outputs[0]))
            throw usageError ("--plot and the output are the same file");
    }

    const auto bundle = HostedMoray::locateBundle (commandLine.value ("plugin"));

    if (inputs.size() == 1)
        return processOne (commandLine, inputs[0], outputs[0], bundle);

    HostedMoray::checkSettings (bundle, commandLine.settings);
    return processMany (commandLine, inputs, outputs, bundle);
}
