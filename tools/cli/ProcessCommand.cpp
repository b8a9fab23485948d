/*
 * Runs audio through the hosted plug-in, one file in this process or several as child runs of
 * moray-cli. runProcess checks the command line and pairs inputs with outputs, then hands one pair
 * to processOne or the whole list to processMany. processOne applies the state, then modes, then
 * the other settings, and streams the audio block by block, measuring loudness and peaks before
 * and after the plug-in. The output and the optional plot are committed together at the end, so an
 * error on the way leaves both uncommitted.
 */
#include "AudioFiles.h"
#include "AudioInput.h"
#include "Batch.h"
#include "CliError.h"
#include "Commands.h"
#include "FileNames.h"
#include "HostedMoray.h"
#include "InputFile.h"
#include "Loudness.h"
#include "OutputSafety.h"
#include "Plot.h"
#include "Progress.h"
#include "SavedState.h"

#include <cmath>
#include <iostream>
#include <optional>

namespace
{
// Starts without the program's name, which the messages below put in front; the second form
// carries its own.
const juce::String usage =
    "process IN OUT.wav|.flac|.aiff [--bits 16|24|32f] [--state FILE | --preset NAME] [--plot FILE.png]\n"
    "                         [PARAMETER VALUE...]\n"
    "       moray-cli process IN... --out-dir DIR [--format wav|flac|aiff] [--jobs N] [...]";

// True for the settings that processOne must apply before the rest.
bool isMode (const ParameterSetting& setting)
{
    const auto index = setting.parameter->index;
    return index == parameters::compMode || index == parameters::playStyle || index == parameters::attackMode;
}

// Reads the values back from the plug-in instead of from the options, so the summary shows what is
// in effect once state, preset and options have been combined. With auto release on, the release
// time gives way to "auto".
juce::String settingsSummary (const HostedMoray& moray)
{
    namespace p = parameters;
    const auto on = [&] (p::Index index) { return moray.text (index) == "On"; };

    return "threshold " + moray.text (p::threshold) + " dB, ratio " + moray.text (p::ratio) + ":1, attack "
           + moray.text (p::attack) + " ms, release "
           + (on (p::autoRelease) ? juce::String ("auto") : moray.text (p::release) + " ms") + ", output "
           + moray.text (p::output) + " dB" + (on (p::autoMakeUp) ? " + auto make-up" : "");
}

// The highest absolute sample over all channels in the first numSamples, so what an earlier,
// longer block left behind them is not counted. A peak of 1.0 gives 0 dB and 0.5 about -6 dB;
// silence gives -100 dB, the level an empty LevelTrace column starts from.
float peakDb (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    return juce::Decibels::gainToDecibels (buffer.getMagnitude (0, numSamples), -100.0f);
}

/** --block-size: the host buffer to process in, as a DAW's. */
int blockSizeOption (const CommandLine& commandLine)
{
    return static_cast<int> (commandLine.number ("block-size", HostedMoray::defaultBlockSize, 1, 65536, true));
}

/** A --state file: its bytes, checked to be a Moray state, and the values it stores. */
struct StateFile
{
    // Empty means that no --state was given: loadState refuses an empty file, so processOne can
    // test this alone.
    juce::MemoryBlock bytes;
    StoredValues values;
};

// Without --state the result is empty and no file is touched. Otherwise the bytes are kept whole
// for setState, and the parsed values are kept beside them for warnOfReplacedValues.
StateFile loadState (const CommandLine& commandLine)
{
    if (! commandLine.hasValue ("state"))
        return {};

    const auto file = fileArgument (commandLine.value ("state"), "--state");
    const auto name = "--state " + shownPath (file);
    InputFile input (file, "--state");
    StateFile state { input.readAll (maxStateBytes), {} };

    if (state.bytes.isEmpty())
        throw CliError (name + " is empty: it holds no settings");

    try
    {
        state.values = checkMorayState (state.bytes);
    }
    catch (const CliError& error)
    {
        // checkMorayState is given bytes and no name, so the file is named here.
        throw CliError (name + ": " + error.what());
    }

    return state;
}

/** Warns of each value in the state that Moray does not take as it is (one
    that is not a number, out of range, between its steps): the value it
    holds instead is the one it uses.
*/
void warnOfReplacedValues (const StateFile& state, const HostedMoray& moray, const juce::String& stateName)
{
    // Compares each stored text with what the plug-in now shows, so this must run after setState
    // and before any preset or option changes a value.
    for (const auto& [id, text] : state.values)
    {
        // Learn starts from a run, never from a state.
        if (id == parameters::all[parameters::learn].id)
        {
            if (text.trim() != "0" && text.trim() != "0.0")
                std::cerr << "moray-cli: warning: " << stateName << ": " << id << "=\"" << text
                          << "\" is not a value Moray takes; a state never starts Learn\n";
            continue;
        }

        // An id that matches no parameter option is passed over without a warning.
        const auto* option = findParameterOption (id);
        if (option == nullptr)
            continue;

        const auto shown = moray.text (option->index);
        const auto value = text.trim().getDoubleValue();
        // The characters are checked as well because getDoubleValue reads a leading number and
        // ignores what follows: "12abc" would otherwise count as 12.
        const bool number =
            text.trim().containsOnly ("0123456789.-+eE") && text.trim().isNotEmpty() && std::isfinite (value);
        // Switches and selectors hold a few whole numbers; the rest a range.
        const bool discrete = option->parameter().kind != parameters::Kind::number;
        const auto& parameter = option->parameter();
        // A switch or selector must hold a whole number within its range whose text is the one now
        // shown. A continuous value is compared with rounded text, so it may differ by 0.05, plus
        // a millionth of itself for float rounding: -18.04 shown as -18.0 is 0.04 away and counts
        // as kept, while 30 shown as 20 is reported.
        const bool kept = number
                          && (discrete ? juce::exactlyEqual (value, std::round (value)) && value >= parameter.minimum
                                             && value <= parameter.maximum
                                             && moray.textFor (option->index, static_cast<float> (value)) == shown
                                       : std::abs (value - shown.getDoubleValue()) <= 0.05 + 1.0e-6 * std::abs (value));

        if (! kept)
            std::cerr << "moray-cli: warning: " << stateName << ": " << id << "=\"" << text
                      << "\" is not a value Moray takes; it uses " << shown << "\n";
    }
}

/** --format: the extension of the files --out-dir writes. */
juce::String outputExtension (const CommandLine& commandLine)
{
    if (! commandLine.hasValue ("format"))
        return ".wav";

    const auto name = commandLine.value ("format").toLowerCase();
    // Both sides are put in lower case, so FLAC and flac choose the same format.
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

    // A range can be absent, and the comparison needs both, with the input's above zero; otherwise
    // the text ends after the measured figures.
    if (loudness.input.rangeLu && loudness.output.rangeLu && *loudness.input.rangeLu > 0.0)
    {
        // Judged on the figures as shown, to a tenth of a unit.
        const auto shown = [] (double lu) { return std::round (lu * 10.0) / 10.0; };
        const auto narrower = shown (*loudness.input.rangeLu) - shown (*loudness.output.rangeLu);
        // Both figures are already rounded to tenths, so a real difference is about 0.1 or more,
        // and half a step separates it from floating-point residue. Ranges of 8.04 and 7.96 both
        // show as 8.0 and count as equal; 8.04 and 7.94 show as 8.0 and 7.9, and are reported as
        // 0.1 LU narrower.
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
    AudioInput reader (input);
    const auto state = loadState (commandLine);
    const auto channels = reader.numChannels();
    const auto rate = reader.sampleRate();

    // Every output is made before any work, so that one that cannot be shows at once.
    const auto format = outputFormatFor (output);
    // --bits decides if given; otherwise the depth follows from the input and the output's format.
    const auto depth = commandLine.hasValue ("bits") ? sampleDepthFromText (commandLine.value ("bits"))
                                                     : outputDepthFor (reader, format);
    AudioOutput out (output, rate, channels, depth);
    std::optional<OutputFile> plot;
    if (commandLine.hasValue ("plot"))
        plot.emplace (fileArgument (commandLine.value ("plot"), "--plot"), "--plot");

    // The instance is made for this file's channel count and sample rate, so it can be created
    // only once the reader is open.
    HostedMoray moray (bundle, channels, rate, blockSizeOption (commandLine));

    if (! state.bytes.isEmpty())
    {
        const auto stateName = "--state " + shownPath (fileArgument (commandLine.value ("state"), "--state"));
        try
        {
            moray.setState (state.bytes);
        }
        catch (const CliError& error)
        {
            throw CliError (stateName + ": " + error.what());
        }
        warnOfReplacedValues (state, moray, stateName);
    }

    // A preset is where the options start from.
    auto settings = commandLine.hasValue ("preset") ? presetSettings (commandLine.value ("preset"), moray)
                                                    : std::vector<ParameterSetting>();
    // Settings are applied in order and the last one stands, so the command line's go after the
    // preset's.
    settings.insert (settings.end(), commandLine.settings.begin(), commandLine.settings.end());

    // A mode change re-derives the four settings from a saved Learn take, so
    // modes go first and the other options override what they propose.
    std::vector<ParameterSetting> modes, others;
    // The split keeps the order within each group: with a threshold from the preset and another
    // from --threshold, the preset's is still set first and the option's replaces it.
    for (const auto& setting : settings)
        (isMode (setting) ? modes : others).push_back (setting);

    // The second argument tells setModes whether the loaded state has a take from which a mode
    // change can derive settings.
    moray.setModes (modes, holdsUsableTake (state.bytes));
    for (const auto& setting : others)
        moray.set (setting);

    std::cout << "Moray: " << bundle.getFullPathName() << "\n";

    LoudnessMeter inputLoudness (channels, rate), outputLoudness (channels, rate);
    const auto length = reader.length();
    // One buffer serves the whole run: it is filled from the reader, processed in place and
    // written out, so its size also bounds each read.
    juce::AudioBuffer<float> buffer (channels, moray.getBlockSize());
    Progress progress ("Processing", length);

    LevelTrace trace;
    // The length of a full block: 480 samples at 48000 Hz last 0.01 s. The last block may be
    // shorter, so the duration is taken from the file's length instead.
    trace.blockSeconds = moray.getBlockSize() / rate;
    trace.duration = static_cast<double> (length) / rate;

    // The plug-in has no latency and no tail: one block out for each block in.
    for (juce::int64 position = 0; position < length;)
    {
        // The last block takes what is left: 1000 samples in blocks of 512 go through as 512 and
        // 488.
        const auto n = static_cast<int> (juce::jmin<juce::int64> (moray.getBlockSize(), length - position));

        reader.read (buffer, n);
        // The input's peak and loudness must be taken before process, which overwrites the buffer
        // with the output.
        const auto inputDb = peakDb (buffer, n);
        inputLoudness.add (buffer, n);
        moray.process (buffer, n);
        // Nothing is learned here, so no block is marked as counted.
        trace.add (inputDb, peakDb (buffer, n), false);
        outputLoudness.add (buffer, n);
        out.write (buffer, n);
        position += n;
        progress.update (position);
    }

    progress.finish();

    const auto summary = settingsSummary (moray);
    const ProgrammeLoudness loudness { inputLoudness.result(), outputLoudness.result() };

    // Both files are finished before either replaces what was there.
    if (plot)
        writePlot (drawProcessPlot ({ file_names::shown (input.getFileName()), summary,
                                      moray.text (parameters::threshold).getFloatValue(), trace, loudness }),
                   *plot);
    // finish is called while the list is being built, so the audio is complete before
    // commitTogether starts. Without --plot the second entry is null.
    commitTogether ({ &out.finish(), plot ? &*plot : nullptr });

    std::cout << "Wrote " << shownPath (output) << " (" << juce::roundToInt (rate) << " Hz, "
              << (channels == 1 ? "mono" : "stereo") << ", " << describe (depth, format) << ", "
              << juce::String (trace.duration, 1) << " s) with " << summary << "\n"
              << formatLoudness (loudness);
    // The messages come after the commit, so a file is not reported as written when committing it
    // threw.
    if (plot)
        std::cout << "Plot: " << shownPath (plot->destination()) << "\n";

    return exitOk;
}

/** Many files into a folder, each by a moray-cli of its own. */
int processMany (const CommandLine& commandLine, const juce::Array<juce::File>& inputs,
                 const juce::Array<juce::File>& outputs, const juce::File& bundle)
{
    std::vector<batch::Job> jobs;
    // The first three are used up here: folder and format are already part of each output's name,
    // and the number of jobs concerns this run alone. --plugin is left out because each child is
    // given the bundle already located, so that all use the same one.
    const auto options = commandLine.optionArgumentsExcept ({ "out-dir", "format", "jobs", "plugin" });

    for (int i = 0; i < inputs.size(); ++i)
    {
        juce::StringArray arguments { "process", "--plugin", bundle.getFullPathName() };
        arguments.addArray (options);
        // Full paths do not depend on a child's working directory, and the -- keeps them apart
        // from the options before them.
        arguments.addArray ({ "--", inputs[i].getFullPathName(), outputs[i].getFullPathName() });
        // inputs, outputs and the positional arguments share one order, so index i means the same
        // file in all three; the label is the name as the user gave it.
        jobs.push_back ({ file_names::shown (commandLine.positional[i]), arguments, { outputs[i] } });
    }

    const int parallel = batch::jobCount (commandLine, jobs.size());
    int status = exitOk, done = 0, failures = 0;
    std::cout << "Moray: " << bundle.getFullPathName() << "\n";
    // The digits of the total, so that the counters line up: with 12 files the third line starts
    // with "[ 3/12]".
    const auto width = static_cast<int> (juce::String (static_cast<int> (jobs.size())).length());

    batch::run (jobs, parallel,
                [&] (size_t index, const batch::Result& result)
                {
                    // done counts the jobs reported so far, while index says which job this is;
                    // the two need not agree when jobs run in parallel.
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
                    // The run's exit status is the most severe of its jobs', so one failure still
                    // shows after later successes.
                    status = mostSevere (status, result.status);
                });

    // The outputs share one folder, so the first one's parent names it. The list is not empty
    // here, as runProcess calls this for two or more inputs.
    std::cout << "Processed " << static_cast<int> (jobs.size()) - failures << " of " << static_cast<int> (jobs.size())
              << " files into " << shownPath (outputs[0].getParentDirectory())
              << (failures > 0 ? " (" + juce::String (failures) + " failed)" : juce::String()) << "\n";
    return status;
}
} // namespace

// The checks run from the cheapest to those that need files and then the plug-in, and no output is
// opened until they have passed. The two branches below fill inputs and outputs in step, so the
// checks after them treat a single file and a folder run alike.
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

    // An option that turns Learn off is accepted, in any case of letters, since it asks for what
    // process does anyway.
    for (const auto& setting : commandLine.settings)
        if (setting.parameter->index == parameters::learn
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
        const auto folder = folderArgument (commandLine.value ("out-dir"), "--out-dir");
        if (! file_names::isFolder (folder))
            throw usageError ("--out-dir " + shownPath (folder) + ": no such folder (make it first)");

        for (const auto& name : commandLine.positional)
        {
            const auto input = fileArgument (name, "IN");
            // The input's last extension is replaced: "bass.take.aiff" becomes "bass.take.wav" by
            // default.
            const auto output = childFile (folder, input.getFileNameWithoutExtension() + extension);

            // Inputs from different folders, or with different extensions, can end at one name:
            // a/bass.wav and b/bass.flac both give bass.wav, and one result would replace the
            // other. Each earlier output has the same index as its positional argument, so the
            // message can name both inputs.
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
        // Judged before expectPositional so that a user with several inputs is told about
        // --out-dir, not just shown the usage.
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
    // Each output is held against all the inputs, not just its own, because in a folder run one
    // file's output could replace another's input.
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
        // With --plot there is one input and so one output, which makes outputs[0] the only one to
        // compare. Equal paths are caught even if neither file exists yet.
        if (plotFile == outputs[0] || output_safety::isSameFile (plotFile, outputs[0]))
            throw usageError ("--plot and the output are the same file");
    }

    const auto bundle = HostedMoray::locateBundle (commandLine.value ("plugin"));

    // The count of inputs decides, not --out-dir: one input with a folder is also processed here,
    // without a child.
    if (inputs.size() == 1)
        return processOne (commandLine, inputs[0], outputs[0], bundle);

    // Tries the command line's settings once before any child starts, so that a bad value stops
    // the run here instead of failing in one job after another.
    HostedMoray::checkSettings (bundle, commandLine.settings);
    return processMany (commandLine, inputs, outputs, bundle);
}
