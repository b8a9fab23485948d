// moray-cli run as a program, its standard output, its standard error and
// its exit status each checked. It loads the built Moray.vst3, so its results
// are checked against the plug-in's own code running here in-process.

#include "CliError.h"
#include "dsp/SuggestionRules.h"
#include "plugin/FactoryPresets.h"
#include "support/CliSupport.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using cli::Scratch;

// A mono tone at 1 kHz with a peak of 0.1, which is -20 dBFS. The Learn test calls it once for the
// file and once for the processor, and both get identical samples.
juce::AudioBuffer<float> sine (double sampleRate, double seconds)
{
    juce::AudioBuffer<float> audio (1, static_cast<int> (sampleRate * seconds));
    // The phase is computed in float, and by 10 s it has reached about 62832 radians, where
    // neighbouring floats lie 0.004 apart. That rounding is part of the signal: computing in
    // double would change its lowest bits, and the onset figures expected below depend on them.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.1f * std::sin (6.2831853f * 1000.0f * static_cast<float> (i / sampleRate)));
    return audio;
}

// The result can be null, so a caller has to check it before reading.
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::String& path)
{
    return wav_files::open (juce::File (path));
}

void writeWav (const juce::String& path, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    cli::writeWav (juce::File (path), audio, sampleRate, bits);
}

/** A take saved with moray-cli learn --save by Moray 1.0.4 (NORMAL, PICK, MEDIUM). */
juce::File learnedBy104()
{
    // Stands for files that users already have, so it must stay as version 1.0.4 wrote it. Saving
    // it again with newer code would end the check that old files still open. MORAY_GOLDEN_DIR has
    // to be defined by the build.
    return juce::File (MORAY_GOLDEN_DIR).getChildFile ("cli-learned.moray");
}

/** A saved state whose JUCE trailer claims a size of 2^63 + 100 bytes, far
    beyond the block: a host that trusts it reads outside the block.
*/
juce::MemoryBlock withDamagedTrailer (const juce::File& saved)
{
    // Unwraps the state in layers, from host binary to XML to the base64 text of IComponent to raw
    // bytes, changes one field and wraps it all up again. The outer layers stay well formed, so a
    // reader gets as far as the trailer before it meets the damage. If a layer cannot be opened
    // the block returned is empty.
    juce::MemoryBlock host;
    saved.loadFileAsData (host);
    auto xml = juce::AudioProcessor::getXmlFromBinary (host.getData(), static_cast<int> (host.getSize()));
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock bytes;
    if (component == nullptr || ! bytes.fromBase64Encoding (component->getAllSubText()))
        return {};

    // The block ends with an 8-byte size followed by the 15 characters of "JUCEPrivateData"
    // without a terminator, so the size field starts 23 bytes before the end.
    const auto sizeField = bytes.getSize() - std::strlen ("JUCEPrivateData") - sizeof (juce::uint64);
    // The size is stored little-endian, so the value is swapped on a big-endian machine to put the
    // same bytes in the file everywhere.
    const auto damaged = juce::ByteOrder::swapIfBigEndian (juce::uint64 { 0x8000000000000064ull });
    bytes.copyFrom (&damaged, sizeField, sizeof (damaged));
    // addTextElement appends, so the old text has to go first. Otherwise the element would hold
    // both encodings, one after the other.
    component->deleteAllTextElements();
    component->addTextElement (bytes.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

} // namespace

// Runs the program on a file, then feeds the same samples, settings and block size to a processor
// in this process, and demands equal floats. Anything the program does differently on the way, in
// parsing, block sizes, length or sample format, shows up as a mismatch.
TEST (Cli, ProcessGivesTheInProcessResultSampleForSample)
{
    struct Setting
    {
        // Each setting is given twice, by parameter id for the processor and by option for the
        // program. Both get the same text, so the parsing of values is compared as well.
        const char* id;
        const char* option;
        const char* text;
    };

    struct Case
    {
        int channels;
        int blockSize; ///< what --block-size asks for (512 is the default, not passed)
        std::vector<Setting> settings;
    };

    // The second case keeps AUTO release on, which follows the host's blocks:
    // the samples match only if moray-cli processes in the blocks asked for.
    const Case cases[] = {
        { 1,
          512,
          { { "threshold", "--threshold", "-30" },
            { "ratio", "--ratio", "6" },
            { "attack", "--attack", "3" },
            { "release", "--release", "250" },
            { "autoRelease", "--auto-release", "Off" },
            { "output", "--output", "-1.5" } } },
        { 2,
          64,
          { { "threshold", "--threshold", "-28.5" },
            { "ratio", "--ratio", "3.5" },
            { "attack", "--attack", "0.5" },
            { "autoMakeUp", "--auto-make-up", "Off" },
            { "output", "--output", "4" } } },
    };

    // 44.1 kHz and a length that ends in a partial block.
    constexpr double rate = 44100.0;

    for (const auto& c : cases)
    {
        const int blockSize = c.blockSize;
        SCOPED_TRACE (juce::String (c.channels) + " channel(s)");
        Scratch scratch;
        // Four seconds at 44.1 kHz are 176400 samples: 344 blocks of 512 with 272 left over, or
        // 2756 blocks of 64 with 16 left over. Both cases therefore end in a short block.
        const auto input = cli::bassPhrase (c.channels, rate, 4.0);
        writeWav (scratch.path ("in.wav"), input, rate, 32);

        juce::StringArray arguments { "process", scratch.path ("in.wav"), scratch.path ("out.wav") };
        for (const auto& s : c.settings)
            arguments.addArray (juce::StringArray { s.option, s.text });
        // Leaving the option out for 512 makes the first case a check of the default as well. A
        // different default would change the blocks the program uses but not those of the
        // processor below.
        if (blockSize != 512)
            arguments.addArray ({ "--block-size", juce::String (blockSize) });

        const auto run = cli::run (arguments);
        ASSERT_TRUE (run.exitedWith (0)) << run.describe();
        EXPECT_EQ (run.stdErr, "");
        EXPECT_TRUE (run.stdOut.startsWith ("Moray: ")) << run.stdOut;
        // The line break before "Wrote" makes sure that the message starts a line of its own.
        EXPECT_TRUE (run.stdOut.contains ("\nWrote " + scratch.path ("out.wav"))) << run.stdOut;

        const auto reader = openWav (scratch.path ("out.wav"));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, rate);
        // No --bits is given, so the output has to come back as 32-bit float like the input. An
        // integer format would round the samples and make the exact comparison below impossible.
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);
        ASSERT_EQ (static_cast<int> (reader->numChannels), c.channels);
        // The output must be as long as the input: the short last block is neither padded out to a
        // whole one nor dropped.
        ASSERT_EQ (reader->lengthInSamples, input.getNumSamples());

        juce::AudioBuffer<float> hosted (c.channels, input.getNumSamples());
        reader->read (&hosted, 0, hosted.getNumSamples(), 0, true, true);

        // The same settings on the processor, prepared as the host prepares it.
        const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        // Prepared with the case's own block size and channel layout, since a processor may set
        // itself up by either.
        ProcessorHarness h (rate, blockSize, set, set);
        for (const auto& s : c.settings)
        {
            auto* parameter = h.processor.apvts.getParameter (s.id);
            // getValueForText turns the text into the normalised 0 to 1 value that
            // setValueNotifyingHost expects. All settings are in place before the first block, as
            // they are in the program's run.
            parameter->setValueNotifyingHost (parameter->getValueForText (s.text));
        }

        // A deep copy, processed in place below. The input stays untouched for the check at the
        // end that the signal was changed.
        juce::AudioBuffer<float> expected (input);
        for (int start = 0; start < expected.getNumSamples(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, expected.getNumSamples() - start);
            // This buffer refers to the samples of expected, offset by start, and owns none
            // itself, so processBlock writes its result straight into expected.
            juce::AudioBuffer<float> block (expected.getArrayOfWritePointers(), c.channels, start, n);
            h.processor.processBlock (block, h.midi);
        }

        int mismatches = 0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                if (hosted.getSample (ch, i) != expected.getSample (ch, i) && mismatches++ == 0)
                    ADD_FAILURE() << "first difference at channel " << ch << ", sample " << i << ": "
                                  << hosted.getSample (ch, i) << " vs " << expected.getSample (ch, i);
        EXPECT_EQ (mismatches, 0);

        // Not a vacuous match: Moray changed the signal.
        float largestChange = 0.0f;
        // One channel is enough to show that something happened. The limit of 0.01 is -40 dBFS,
        // far above rounding noise.
        for (int i = 0; i < input.getNumSamples(); ++i)
            largestChange = juce::jmax (largestChange, std::abs (expected.getSample (0, i) - input.getSample (0, i)));
        EXPECT_GT (largestChange, 0.01f);
    }
}

TEST (Cli, PresetsAreTheFactorySetAndProcessAsTheirSettings)
{
    const auto listed = cli::run ({ "presets" });
    ASSERT_TRUE (listed.exitedWith (0)) << listed.describe();
    // The expected list comes from the plug-in's own table, so a preset added there has to appear
    // in the listing without a change to this loop.
    for (const auto& preset : factoryPresets())
        EXPECT_TRUE (listed.stdOut.contains (juce::String (preset.name) + ": " + preset.description)) << preset.name;

    // A preset is its settings, by name or by slug, and options override it.
    Scratch scratch;
    writeWav (scratch.path ("in.wav"), cli::bassPhrase (1, 48000.0, 3.0), 48000.0, 24);
    // Returns the output file and not its samples, so that the comparisons below are byte for
    // byte.
    const auto process = [&] (const char* out, const juce::StringArray& options)
    {
        juce::StringArray arguments { "process", scratch.path ("in.wav"), scratch.path (out) };
        arguments.addArray (options);
        const auto run = cli::run (arguments);
        EXPECT_TRUE (run.exitedWith (0)) << run.describe();
        return scratch.file (out);
    };
    const auto byName = process ("name.wav", { "--preset", "Slap Tight" });
    const auto bySlug = process ("slug.wav", { "--preset", "slap-tight" });
    // These are the values of Slap Tight spelled out, with all other parameters left at their
    // defaults. If the preset is retuned, this list has to follow.
    const auto byOptions = process ("options.wav", { "--threshold", "-22", "--ratio", "6", "--attack", "1.5",
                                                     "--release", "80", "--auto-release", "Off" });
    const auto overridden = process ("overridden.wav", { "--preset", "Slap Tight", "--ratio", "2" });
    EXPECT_TRUE (byName.hasIdenticalContentTo (bySlug));
    EXPECT_TRUE (byName.hasIdenticalContentTo (byOptions));
    // Guards the two matches above: if options or presets had no effect, all the files would be
    // the same.
    EXPECT_FALSE (byName.hasIdenticalContentTo (overridden));

    // Each row pairs options with a part of the message expected. The first pins the names and
    // order of the factory presets, so a new preset changes it. In the second, in.wav is no saved
    // state, yet the complaint must be about giving both options. "64k" must be refused and not
    // read as 64.
    const struct
    {
        juce::StringArray options;
        const char* says;
    } refused[] = {
        { { "--preset", "Loud" }, "no such preset (Finger Smooth, Slap Tight, Pick Punch, Gentle Leveller)" },
        { { "--preset", "Slap Tight", "--state", scratch.path ("in.wav") }, "give one of them" },
        { { "--block-size", "0" }, "from 1 to 65536" },
        { { "--block-size", "64k" }, "from 1 to 65536" },
    };
    for (const auto& r : refused)
    {
        auto arguments = juce::StringArray { "process", scratch.path ("in.wav"), scratch.path ("refused.wav") };
        arguments.addArray (r.options);
        const auto run = cli::run (arguments);
        // Wrong options end with the usage status and leave no output file behind.
        EXPECT_TRUE (run.exitedWith (exitUsage)) << run.describe();
        EXPECT_TRUE (run.stdErr.contains (r.says)) << run.stdErr;
        EXPECT_FALSE (scratch.file ("refused.wav").exists());
    }
}

// Follows one tone through Learn: its measurements, the proposal for the current modes, the
// proposals for all 27 combinations, and the saved take used again by process. The rows are
// compared with the rules applied to statistics that a processor here gathers from the same
// samples.
TEST (Cli, LearnReportsTheTakeAndWhatThePluginProposesForEveryMode)
{
    Scratch scratch;
    const double rate = 48000.0;
    // Float, because the onset timing of a pure tone hangs on its lowest bits:
    // the same sine through 24 bits times its onsets 3 ms longer.
    writeWav (scratch.path ("sine.wav"), sine (rate, 10.0), rate, 32);

    const auto run = cli::run (
        { "learn", scratch.path ("sine.wav"), "--json", "--all-modes", "--save", scratch.path ("sine.state") });
    ASSERT_TRUE (run.exitedWith (0)) << run.describe();
    EXPECT_EQ (run.stdErr, "");

    // With --json, standard output is the JSON document and nothing else.
    const auto json = juce::JSON::parse (run.stdOut);
    ASSERT_TRUE (json.isObject()) << run.stdOut;
    EXPECT_EQ (json["result"].toString(), "learned");

    // A -20 dBFS-peak sine: RMS -23 dB; the band filters' overshoot at the
    // tone's start lifts the measured peak to -19.7 dB. The envelope's ripple
    // gives the detector 399 onsets averaging 30.76 ms.
    const auto measured = json["measurements"];
    // A sine's RMS lies 3.01 dB below its peak, so -20 dBFS gives about -23.0. The crest is the
    // difference of the two measured values: -19.73 + 23.02 = 3.29 dB, not the 3.01 of an ideal
    // sine.
    EXPECT_NEAR (static_cast<double> (measured["rmsDb"]), -23.02, 0.01);
    EXPECT_NEAR (static_cast<double> (measured["peakDb"]), -19.73, 0.01);
    EXPECT_NEAR (static_cast<double> (measured["crestDb"]), 3.29, 0.01);
    EXPECT_EQ (static_cast<int> (measured["envelopeRises"]), 399);
    EXPECT_NEAR (static_cast<double> (measured["meanRiseTimeMs"]), 30.76, 0.01);
    // Ten seconds are offered and exactly eight counted, so Learn stops by itself and the rest of
    // the file has no part in the figures.
    EXPECT_DOUBLE_EQ (static_cast<double> (measured["secondsCounted"]), 8.0);

    // No mode was given, so these are the defaults, and the settings that follow are the proposal
    // for them.
    EXPECT_EQ (json["modes"]["compMode"].toString(), "NORMAL");
    EXPECT_EQ (json["modes"]["playStyle"].toString(), "FINGER");
    EXPECT_EQ (json["modes"]["attackMode"].toString(), "MEDIUM");
    const auto settings = json["settings"];
    EXPECT_NEAR (static_cast<double> (settings["threshold"]), -23.0, 0.15);
    EXPECT_DOUBLE_EQ (static_cast<double> (settings["ratio"]), 2.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (settings["attack"]), 30.8);
    EXPECT_DOUBLE_EQ (static_cast<double> (settings["release"]), 390.0);

    // Every row must be what the rules give for its modes: a row read before
    // the plug-in's timer re-derived would carry the previous row's values.
    ProcessorHarness h (rate, 512, juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono());
    const auto audio = sine (rate, 10.0);
    h.set (ParameterIds::learn, 1.0f);
    // 750 blocks of 512 are 384000 samples, the same 8.0 s the program counted. With fewer, the
    // statistics would not describe the whole take.
    for (int b = 0; b < 750; ++b)
        h.processBlock ([&] (int, juce::int64 i) { return audio.getSample (0, static_cast<int> (i)); });
    const auto statistics = h.access.analyzer().getStatistics();

    const auto* rows = json["allModes"].getArray();
    ASSERT_NE (rows, nullptr);
    ASSERT_EQ (rows->size(), 27);

    // Sends a rule's raw value through the parameter's range and its display text and back to a
    // number. The table holds values as the plug-in shows them, so an unrounded value would fail
    // the exact comparison. The 100 is the longest text allowed.
    const auto shown = [&] (const juce::ParameterID& id, float plain)
    {
        auto* parameter = h.processor.apvts.getParameter (id.getParamID());
        return parameter->getText (parameter->convertTo0to1 (plain), 100).getDoubleValue();
    };

    for (int i = 0; i < 27; ++i)
    {
        const auto& row = rows->getReference (i);
        // The rows run with the attack mode fastest and the compressor mode slowest. Row 14 is 9 +
        // 3 + 2, so comp 1, style 1 and attack 2.
        const int comp = i / 9, style = (i / 3) % 3, attack = i % 3;
        SCOPED_TRACE (row["compMode"].toString() + " " + row["playStyle"].toString() + " "
                      + row["attackMode"].toString());

        // The names are checked before the values, so a table in another order fails here and is
        // not mistaken for wrong rules.
        EXPECT_EQ (row["compMode"].toString(), ParameterChoices::compMode[comp]);
        EXPECT_EQ (row["playStyle"].toString(), ParameterChoices::playStyle[style]);
        EXPECT_EQ (row["attackMode"].toString(), ParameterChoices::attackMode[attack]);

        // No suggestion is a possible result, so the optional is asserted before its fields are
        // read.
        const auto rule = deriveSuggestion (statistics, comp, style, attack);
        ASSERT_TRUE (rule.has_value());
        EXPECT_DOUBLE_EQ (static_cast<double> (row["threshold"]), shown (ParameterIds::threshold, rule->threshold));
        EXPECT_DOUBLE_EQ (static_cast<double> (row["ratio"]), shown (ParameterIds::ratio, rule->ratio));
        EXPECT_DOUBLE_EQ (static_cast<double> (row["attack"]), shown (ParameterIds::attack, rule->attack));
        EXPECT_DOUBLE_EQ (static_cast<double> (row["release"]), shown (ParameterIds::release, rule->release));
    }

    // The saved take carries the settings (and the modes) into process.
    const auto reuse = cli::run (
        { "process", scratch.path ("sine.wav"), scratch.path ("out.wav"), "--state", scratch.path ("sine.state") });
    ASSERT_TRUE (reuse.exitedWith (0)) << reuse.describe();
    // The threshold was checked above with a tolerance, so the text to look for is built from the
    // value reported. Ratio and attack were checked exactly and can be written out.
    const auto threshold = juce::String (static_cast<double> (settings["threshold"]), 1);
    EXPECT_TRUE (reuse.stdOut.contains ("threshold " + threshold + " dB, ratio 2.0:1, attack 30.8 ms")) << reuse.stdOut;

    // ...and a different play style given with it re-derives from the same take.
    const auto slap = cli::run ({ "process", scratch.path ("sine.wav"), scratch.path ("out.wav"), "--state",
                                  scratch.path ("sine.state"), "--play-style", "SLAP", "--auto-release", "Off" });
    ASSERT_TRUE (slap.exitedWith (0)) << slap.describe();
    EXPECT_TRUE (slap.stdOut.contains ("release 150 ms")) << slap.stdOut;
}

// Five seconds of a tone that Learn otherwise accepts, so the length is the one thing lacking.
// Saving half a take would leave a state that later runs could not derive settings from.
TEST (Cli, LearnOnTooShortAFileSaysHowMuchWasCountedAndSavesNothing)
{
    Scratch scratch;
    writeWav (scratch.path ("short.wav"), sine (48000.0, 5.0), 48000.0, 24);

    // The report says what happened; standard error that nothing was saved;
    // the status is Learn's own "incomplete", not that of an unreadable file.
    const auto run = cli::run ({ "learn", scratch.path ("short.wav"), "--save", scratch.path ("short.state") });
    EXPECT_TRUE (run.exitedWith (4)) << run.describe();
    EXPECT_TRUE (run.stdOut.contains ("The file ended before Learn finished")) << run.stdOut;
    EXPECT_TRUE (run.stdOut.contains ("counted 5.0 s")) << run.stdOut;
    EXPECT_TRUE (run.stdOut.contains ("needs 8.0 s")) << run.stdOut;
    // Compared as a whole, so a second message or a warning would fail as well.
    EXPECT_EQ (run.stdErr, "moray-cli: nothing saved to " + scratch.path ("short.state") + "\n");
    EXPECT_FALSE (scratch.file ("short.state").exists());

    // The same outcome with --json: the status stays 4 and standard output is still a document
    // that parses, so a script can read the reason.
    const auto json = cli::run ({ "learn", scratch.path ("short.wav"), "--json" });
    EXPECT_TRUE (json.exitedWith (4)) << json.describe();
    EXPECT_EQ (juce::JSON::parse (json.stdOut)["result"].toString(), "incomplete") << json.stdOut;
}

// Each case runs one faulty command in a folder of its own, then checks the status, the message
// and that the folder lists the same names as before. Standard output must stay empty, so that a
// script reading it does not take an error for a result.
TEST (Cli, BadInputFailsWithItsReasonItsStatusAndWritesNothing)
{
    struct Case
    {
        // Names the case in a failure message and has no part in the run.
        const char* what;
        juce::StringArray arguments; ///< "IN" and "OUT" stand for the scratch files
        int status;
        const char* message;
    };

    // Status 2 marks a fault in the arguments themselves, status 1 a file, folder or plug-in that
    // cannot be used. Where a case has both, the argument comes first: the unknown format is
    // reported with 2 although its folder is missing too. "IN:" and "OUT:" in the messages are the
    // program's own words and are not replaced by paths.
    const Case cases[] = {
        { "missing file", { "process", "missing.wav", "OUT" }, 1, "missing.wav: no such file" },
        { "not audio", { "process", "notes.wav", "OUT" }, 1, "is not a readable WAV file" },
        { "unknown option", { "process", "IN", "OUT", "--loudness", "11" }, 2, "unknown option --loudness" },
        { "ratio out of range",
          { "process", "IN", "OUT", "--ratio", "99" },
          2,
          "--ratio 99: out of range (1.0 to 20.0)" },
        { "unknown choice", { "process", "IN", "OUT", "--play-style", "JAZZ" }, 2, "choose one of FINGER, SLAP, PICK" },
        { "not a number", { "process", "IN", "OUT", "--threshold", "-20dB" }, 2, "--threshold -20dB: not a number" },
        { "missing plug-in",
          { "process", "IN", "OUT", "--plugin", "/nowhere/Moray.vst3" },
          1,
          "no plug-in at /nowhere/Moray.vst3" },
        { "not a state", { "process", "IN", "OUT", "--state", "notes.wav" }, 1, "not a saved Moray state" },
        { "an empty state", { "process", "IN", "OUT", "--state", "empty.moray" }, 1, "empty.moray is empty" },
        { "the picture and the saved take in one file",
          { "learn", "IN", "--save", "both.png", "--plot", "both.png" },
          2,
          "--plot and --save are the same file" },
        { "several inputs, no folder", { "process", "IN", "IN", "OUT" }, 2, "add --out-dir DIR" },
        { "a picture not named .png", { "process", "IN", "OUT", "--plot", "levels.jpg" }, 2, "name it *.png" },
        { "learn unreadable", { "learn", "notes.wav" }, 1, "is not a readable WAV file" },
        { "--jobs not a number", { "process", "IN", "--out-dir", ".", "--jobs", "many" }, 2, "--jobs many" },
        { "an empty input name", { "process", "", "OUT" }, 2, "IN: the file name is empty" },
        { "an empty output name", { "generate", "" }, 2, "OUT: the file name is empty" },
        { "an empty --save", { "learn", "IN", "--save", "" }, 2, "--save: the file name is empty" },
        { "an empty --out-dir", { "process", "IN", "--out-dir=" }, 2, "--out-dir: the file name is empty" },
        { "an empty --state", { "process", "IN", "OUT", "--state", "" }, 2, "--state: the file name is empty" },
        { "an empty --plot", { "learn", "IN", "--plot", "" }, 2, "--plot: the file name is empty" },
        { "an empty screenshot", { "screenshot", "" }, 2, "OUT: the file name is empty" },
        { "a damaged state", { "process", "IN", "OUT", "--state", "crafted.moray" }, 1, "state is damaged" },
        { "a format moray-cli does not write", { "process", "IN", "out.mp3" }, 2, "writes WAV, FLAC or AIFF" },
        { "float in a FLAC", { "process", "IN", "out.flac", "--bits", "32f" }, 2, "FLAC holds 16 or 24-bit" },
        { "a depth with no format", { "process", "IN", "OUT", "--bits", "20" }, 2, "--bits 20: use 16, 24 or 32f" },
        { "a folder's format unknown", { "process", "IN", "--out-dir", ".", "--format", "ogg" }, 2, "--format ogg" },
        { "a format unknown, its folder missing",
          { "process", "IN", "--out-dir", "missing", "--format", "mp3" },
          2,
          "--format mp3" },
        { "an empty name among several", { "process", "IN", "", "OUT" }, 2, "IN: the file name is empty" },
        { "a folder through one that is missing", { "generate", "missing/../out.wav" }, 1, "no such folder" },
        { "takes at two rates", { "learn", "--together", "IN", "in44.wav" }, 1, "takes one format" },
        { "takes together, in parallel", { "learn", "--together", "IN", "IN", "--jobs", "2" }, 2, "--together" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new folder for each case, so that a file left by one cannot hide or cause a failure in
        // the next.
        Scratch scratch;
        writeWav (scratch.path ("in.wav"), cli::bassPhrase (1, 48000.0, 0.5), 48000.0, 24);
        writeWav (scratch.path ("in44.wav"), cli::bassPhrase (1, 44100.0, 0.5), 44100.0, 24);
        // The name says WAV but the content is plain text, so the file has to be refused for what
        // it holds. It serves as the unusable state as well.
        scratch.file ("notes.wav").replaceWithText ("not audio");
        scratch.file ("empty.moray").create();
        const auto crafted = withDamagedTrailer (learnedBy104());
        // If the golden file could not be unwrapped, crafted.moray would be written empty and the
        // case would fail over its message, pointing at the wrong cause.
        ASSERT_FALSE (crafted.isEmpty());
        scratch.file ("crafted.moray").replaceWithData (crafted.getData(), crafted.getSize());
        // Taken once all the inputs are written, so whatever is new afterwards comes from the run.
        const auto before = scratch.names();

        juce::StringArray arguments;
        // Just an argument that equals IN or OUT as a whole is replaced. Others, such as
        // "--out-dir=" or the empty string, go through as they are.
        for (const auto& a : c.arguments)
            arguments.add (a == "IN" ? scratch.path ("in.wav") : a == "OUT" ? scratch.path ("out.wav") : a);

        // Relative names are the scratch folder's.
        const auto run = cli::run (arguments, scratch.folder);
        EXPECT_TRUE (run.exitedWith (c.status)) << run.describe();
        EXPECT_EQ (run.stdOut, "");
        EXPECT_TRUE (run.stdErr.startsWith ("moray-cli: ")) << run.stdErr;
        EXPECT_TRUE (run.stdErr.contains (c.message)) << run.stdErr;
        EXPECT_EQ (scratch.names(), before) << "no output, no temporary files";
    }
}

// Checks two small promises of the command line: what follows "--" is a file name even if it looks
// like an option, and --version names both the program and the plug-in it found.
TEST (Cli, DoubleDashEndsTheOptionsAndVersionSaysWhichMoray)
{
    Scratch scratch;
    writeWav (scratch.path ("--loud.wav"), cli::bassPhrase (1, 48000.0, 0.5), 48000.0, 24);

    // The names are given relative to the scratch folder on purpose. A full path would not begin
    // with dashes, and the test would pass without "--" doing anything.
    const auto run = cli::run ({ "process", "--ratio", "3", "--", "--loud.wav", "--quiet.wav" }, scratch.folder);
    ASSERT_TRUE (run.exitedWith (0)) << run.describe();
    EXPECT_TRUE (scratch.file ("--quiet.wav").existsAsFile());

    // Its own version, and the version and place of the plug-in it loads.
    const auto bundle = juce::String (MORAY_VST3_BUNDLE);
    const auto version = cli::run ({ "--version", "--plugin", bundle });
    EXPECT_TRUE (version.exitedWith (0)) << version.describe();
    // The whole text is compared, with MORAY_VERSION for both parts, so the program and the bundle
    // have to be built at the same version.
    EXPECT_EQ (version.stdOut, "moray-cli " MORAY_VERSION "\nMoray " MORAY_VERSION " (VST3): " + bundle + "\n");
    EXPECT_EQ (version.stdErr, "");
}

// Opens the stored file in today's program, first as it is and then with another play style. The
// first run covers the settings, the second the learned statistics, which could be lost while the
// settings still read well.
TEST (Cli, ReadsATakeSavedBy104)
{
    // Users keep such files beside their recordings.
    const auto saved = learnedBy104().getFullPathName();
    Scratch scratch;
    writeWav (scratch.path ("in.wav"), cli::bassPhrase (1, 48000.0, 1.0), 48000.0, 24);

    const auto run = cli::run ({ "process", scratch.path ("in.wav"), scratch.path ("out.wav"), "--state", saved });
    ASSERT_TRUE (run.exitedWith (0)) << run.describe();
    // The figures are fixed here and not computed, so a change in how old states are read shows
    // even if the plug-in and the program change together. "release auto" comes from the file, as
    // no option sets it.
    EXPECT_TRUE (run.stdOut.contains ("with threshold -18.2 dB, ratio 2.0:1, attack 90.0 ms, release auto"))
        << run.stdOut;

    // Its take is still there to re-derive from: SLAP halves FINGER's release, PICK's 180 ms comes from 200.
    const auto slap = cli::run ({ "process", scratch.path ("in.wav"), scratch.path ("out.wav"), "--state", saved,
                                  "--play-style", "SLAP", "--auto-release", "Off" });
    ASSERT_TRUE (slap.exitedWith (0)) << slap.describe();
    EXPECT_TRUE (slap.stdOut.contains ("release 100 ms")) << slap.stdOut;
}
