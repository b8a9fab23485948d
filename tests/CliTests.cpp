// moray-cli and the standalone app, run as programs. The command-line host
// loads the built Moray.vst3, so its results are checked against the
// plug-in's own code running here in-process.

#include "dsp/SuggestionRules.h"
#include "host/BassSignal.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cmath>
#include <functional>

namespace
{
struct Run
{
    int exitCode = -1;
    juce::String output; ///< stdout and stderr together
};

Run runCli (const juce::StringArray& arguments)
{
    juce::StringArray command { MORAY_CLI };
    command.addArray (arguments);

    juce::ChildProcess child;
    if (! child.start (command))
        return { -1, "could not start " MORAY_CLI };

    Run run;
    run.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    run.exitCode = static_cast<int> (child.getExitCode());
    return run;
}

/** A fresh folder per test, removed afterwards. */
struct Scratch
{
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }

    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

    juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("moray-cli-test", {});
};

void writeWav (const juce::String& path, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    const juce::File file (path);
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::String& path)
{
    return std::unique_ptr<juce::AudioFormatReader> (
        juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (juce::File (path)), true));
}

juce::AudioBuffer<float> bassPhrase (int channels, double sampleRate, double seconds)
{
    juce::AudioBuffer<float> audio;

    for (int c = 0; c < channels; ++c)
    {
        bass::Phrase phrase;
        phrase.style = c == 0 ? bass::Style::slap : bass::Style::finger;
        phrase.sampleRate = sampleRate;
        phrase.seconds = seconds;
        phrase.peak = c == 0 ? 0.8f : 0.3f;
        phrase.seed = static_cast<unsigned> (7 + c);
        const auto samples = bass::render (phrase);

        audio.setSize (channels, static_cast<int> (samples.size()), true);
        audio.copyFrom (c, 0, samples.data(), static_cast<int> (samples.size()));
    }
    return audio;
}

juce::AudioBuffer<float> sine (double sampleRate, double seconds)
{
    juce::AudioBuffer<float> audio (1, static_cast<int> (sampleRate * seconds));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.1f * std::sin (6.2831853f * 1000.0f * static_cast<float> (i / sampleRate)));
    return audio;
}

juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (file.getFileName());
    names.sort (false);
    return names;
}
} // namespace

//==============================================================================
TEST (Cli, ProcessGivesTheInProcessResultSampleForSample)
{
    struct Setting
    {
        const char* id;
        const char* option;
        const char* text;
    };

    struct Case
    {
        int channels;
        std::vector<Setting> settings;
    };

    const Case cases[] = {
        { 1,
          { { "threshold", "--threshold", "-30" },
            { "ratio", "--ratio", "6" },
            { "attack", "--attack", "3" },
            { "release", "--release", "250" },
            { "autoRelease", "--auto-release", "Off" },
            { "output", "--output", "-1.5" } } },
        { 2,
          { { "threshold", "--threshold", "-28.5" },
            { "ratio", "--ratio", "3.5" },
            { "attack", "--attack", "0.5" },
            { "autoMakeUp", "--auto-make-up", "Off" },
            { "output", "--output", "4" } } },
    };

    // 44.1 kHz and a length that ends in a partial block.
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channel(s)");
        Scratch scratch;
        const auto input = bassPhrase (c.channels, rate, 4.0);
        writeWav (scratch.path ("in.wav"), input, rate, 32);

        juce::StringArray arguments { "process", scratch.path ("in.wav"), scratch.path ("out.wav") };
        for (const auto& s : c.settings)
            arguments.addArray (juce::StringArray { s.option, s.text });

        const auto run = runCli (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto reader = openWav (scratch.path ("out.wav"));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_TRUE (reader->usesFloatingPointData);
        ASSERT_EQ (static_cast<int> (reader->numChannels), c.channels);
        ASSERT_EQ (reader->lengthInSamples, input.getNumSamples());

        juce::AudioBuffer<float> hosted (c.channels, input.getNumSamples());
        reader->read (&hosted, 0, hosted.getNumSamples(), 0, true, true);

        // The same settings on the processor, prepared as the host prepares it.
        const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        ProcessorHarness h (rate, blockSize, set, set);
        for (const auto& s : c.settings)
        {
            auto* parameter = h.processor.apvts.getParameter (s.id);
            parameter->setValueNotifyingHost (parameter->getValueForText (s.text));
        }

        juce::AudioBuffer<float> expected (input);
        for (int start = 0; start < expected.getNumSamples(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, expected.getNumSamples() - start);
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
        for (int i = 0; i < input.getNumSamples(); ++i)
            largestChange = juce::jmax (largestChange, std::abs (expected.getSample (0, i) - input.getSample (0, i)));
        EXPECT_GT (largestChange, 0.01f);
    }
}

TEST (Cli, LearnReportsTheTakeAndWhatThePluginProposesForEveryMode)
{
    Scratch scratch;
    const double rate = 48000.0;
    // Float, because the onset timing of a pure tone hangs on its lowest bits:
    // the same sine through 24 bits times its onsets 3 ms longer.
    writeWav (scratch.path ("sine.wav"), sine (rate, 10.0), rate, 32);

    const auto run =
        runCli ({ "learn", scratch.path ("sine.wav"), "--json", "--all-modes", "--save", scratch.path ("sine.state") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto json = juce::JSON::parse (run.output);
    ASSERT_TRUE (json.isObject()) << run.output;
    EXPECT_EQ (json["result"].toString(), "learned");

    // A -20 dBFS-peak sine: RMS -23 dB; the band filters' overshoot at the
    // tone's start lifts the measured peak to -19.7 dB. The envelope's ripple
    // gives the detector 399 onsets averaging 30.76 ms.
    const auto measured = json["measurements"];
    EXPECT_NEAR (static_cast<double> (measured["rmsDb"]), -23.02, 0.01);
    EXPECT_NEAR (static_cast<double> (measured["peakDb"]), -19.73, 0.01);
    EXPECT_NEAR (static_cast<double> (measured["crestDb"]), 3.29, 0.01);
    EXPECT_EQ (static_cast<int> (measured["onsets"]), 399);
    EXPECT_NEAR (static_cast<double> (measured["meanRiseTimeMs"]), 30.76, 0.01);
    EXPECT_DOUBLE_EQ (static_cast<double> (measured["secondsCounted"]), 8.0);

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
    for (int b = 0; b < 750; ++b)
        h.processBlock ([&] (int, juce::int64 i) { return audio.getSample (0, static_cast<int> (i)); });
    const auto statistics = h.access.analyzer().getStatistics();

    const auto* rows = json["allModes"].getArray();
    ASSERT_NE (rows, nullptr);
    ASSERT_EQ (rows->size(), 27);

    const auto shown = [&] (const juce::ParameterID& id, float plain)
    {
        auto* parameter = h.processor.apvts.getParameter (id.getParamID());
        return parameter->getText (parameter->convertTo0to1 (plain), 100).getDoubleValue();
    };

    for (int i = 0; i < 27; ++i)
    {
        const auto& row = rows->getReference (i);
        const int comp = i / 9, style = (i / 3) % 3, attack = i % 3;
        SCOPED_TRACE (row["compMode"].toString() + " " + row["playStyle"].toString() + " "
                      + row["attackMode"].toString());

        EXPECT_EQ (row["compMode"].toString(), ParameterChoices::compMode[comp]);
        EXPECT_EQ (row["playStyle"].toString(), ParameterChoices::playStyle[style]);
        EXPECT_EQ (row["attackMode"].toString(), ParameterChoices::attackMode[attack]);

        const auto rule = deriveSuggestion (statistics, comp, style, attack);
        ASSERT_TRUE (rule.has_value());
        EXPECT_DOUBLE_EQ (static_cast<double> (row["threshold"]), shown (ParameterIds::threshold, rule->threshold));
        EXPECT_DOUBLE_EQ (static_cast<double> (row["ratio"]), shown (ParameterIds::ratio, rule->ratio));
        EXPECT_DOUBLE_EQ (static_cast<double> (row["attack"]), shown (ParameterIds::attack, rule->attack));
        EXPECT_DOUBLE_EQ (static_cast<double> (row["release"]), shown (ParameterIds::release, rule->release));
    }

    // The saved take carries the settings (and the modes) into process.
    const auto reuse = runCli (
        { "process", scratch.path ("sine.wav"), scratch.path ("out.wav"), "--state", scratch.path ("sine.state") });
    ASSERT_EQ (reuse.exitCode, 0) << reuse.output;
    const auto threshold = juce::String (static_cast<double> (settings["threshold"]), 1);
    EXPECT_TRUE (reuse.output.contains ("threshold " + threshold + " dB, ratio 2.0:1, attack 30.8 ms")) << reuse.output;

    // ...and a different play style given with it re-derives from the same take.
    const auto slap = runCli ({ "process", scratch.path ("sine.wav"), scratch.path ("out.wav"), "--state",
                                scratch.path ("sine.state"), "--play-style", "SLAP", "--auto-release", "Off" });
    ASSERT_EQ (slap.exitCode, 0) << slap.output;
    EXPECT_TRUE (slap.output.contains ("release 150 ms")) << slap.output;
}

TEST (Cli, LearnOnTooShortAFileSaysHowMuchWasCountedAndSavesNothing)
{
    Scratch scratch;
    writeWav (scratch.path ("short.wav"), sine (48000.0, 5.0), 48000.0, 24);

    const auto run = runCli ({ "learn", scratch.path ("short.wav"), "--save", scratch.path ("short.state") });
    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("ended before Learn finished")) << run.output;
    EXPECT_TRUE (run.output.contains ("counted 5.0 s")) << run.output;
    EXPECT_TRUE (run.output.contains ("needs 8.0 s")) << run.output;
    EXPECT_FALSE (juce::File (scratch.path ("short.state")).exists());
}

TEST (Cli, BadInputFailsWithItsReasonAndWritesNothing)
{
    struct Case
    {
        const char* what;
        juce::StringArray arguments; ///< "IN" and "OUT" stand for the scratch files
        const char* message;
    };

    const Case cases[] = {
        { "missing file", { "process", "missing.wav", "OUT" }, "missing.wav: no such file" },
        { "not audio", { "process", "notes.wav", "OUT" }, "is not a readable WAV file" },
        { "unknown option", { "process", "IN", "OUT", "--loudness", "11" }, "unknown option --loudness" },
        { "ratio out of range", { "process", "IN", "OUT", "--ratio", "99" }, "--ratio 99: out of range (1.0 to 20.0)" },
        { "unknown choice", { "process", "IN", "OUT", "--play-style", "JAZZ" }, "choose one of FINGER, SLAP, PICK" },
        { "not a number", { "process", "IN", "OUT", "--threshold", "-20dB" }, "--threshold -20dB: not a number" },
        { "missing plug-in",
          { "process", "IN", "OUT", "--plugin", "/nowhere/Moray.vst3" },
          "no plug-in at /nowhere/Moray.vst3" },
        { "not a state", { "process", "IN", "OUT", "--state", "notes.wav" }, "not a saved Moray state" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scratch scratch;
        writeWav (scratch.path ("in.wav"), bassPhrase (1, 48000.0, 0.5), 48000.0, 24);
        juce::File (scratch.path ("notes.wav")).replaceWithText ("not audio");
        const auto before = filesIn (scratch.folder);

        juce::StringArray arguments;
        for (const auto& a : c.arguments)
            arguments.add (a == "IN"                                     ? scratch.path ("in.wav")
                           : a == "OUT"                                  ? scratch.path ("out.wav")
                           : a.endsWith (".wav") && ! a.startsWith ("/") ? scratch.path (a)
                                                                         : a);

        const auto run = runCli (arguments);
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (filesIn (scratch.folder), before) << "no output, no temporary files";
    }
}

//==============================================================================
namespace
{
/** A window property as raw bytes; empty if the window does not have it. */
juce::MemoryBlock propertyOf (Display* display, Window window, const char* name)
{
    const Atom atom = XInternAtom (display, name, True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (atom == None
        || XGetWindowProperty (display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                               &remaining, &data)
               != Success
        || data == nullptr)
        return {};

    // Xlib hands 32-bit items back as longs.
    const auto itemSize = format == 32 ? sizeof (long) : static_cast<size_t> (format / 8);
    juce::MemoryBlock bytes (data, count * itemSize);
    XFree (data);
    return bytes;
}

/** The executable behind a window, through the _NET_WM_PID that JUCE sets. */
juce::File programOf (Display* display, Window window)
{
    const auto pid = propertyOf (display, window, "_NET_WM_PID");
    if (pid.getSize() < sizeof (long))
        return {};
    return juce::File ("/proc/" + juce::String (*static_cast<const long*> (pid.getData())) + "/exe").getLinkedTarget();
}

/** True if some window on the display titled `title` belongs to the program. */
bool programShowsWindow (const juce::File& program, const juce::String& title)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    std::function<bool (Window)> search = [&] (Window window)
    {
        if (propertyOf (display, window, "WM_NAME").toString() == title && programOf (display, window) == program)
            return true;

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        bool found = false;
        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && ! found; ++i)
                found = search (children[i]);
            if (children != nullptr)
                XFree (children);
        }
        return found;
    };

    const bool found = search (DefaultRootWindow (display));
    XCloseDisplay (display);
    return found;
}
} // namespace

TEST (Standalone, StartsAndShowsItsWindowWithoutAnAudioDevice)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String()) << "run under xvfb-run";

    const juce::File app (MORAY_STANDALONE);
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (app.getFullPathName(), 0));

    bool windowShown = false;
    for (int tries = 0; tries < 50 && ! windowShown; ++tries)
    {
        juce::Thread::sleep (100);
        windowShown = programShowsWindow (app, "Moray");
    }

    juce::Thread::sleep (2000);
    const bool running = child.isRunning();
    child.kill();

    EXPECT_TRUE (windowShown);
    EXPECT_TRUE (running) << child.readAllProcessOutput();
}
