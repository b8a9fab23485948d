// Moray in the programs Linux users open without a DAW: Audacity 3.2
// applying Moray.lv2 as an effect; jalv hosting Moray.lv2 and Moray's own
// standalone app, each playing a bass phrase through a JACK server of the
// test's own; PipeWire's filter-chain, ffmpeg, ecasound, lv2file and GStreamer running
// Moray.lv2 with settings of their own; Qtractor's way with an LV2 plug-in,
// through the lilv it links; and Qtractor 0.9.31 showing and running
// Moray.clap through JACK. Each result is compared with what moray-cli
// gives for the same audio and settings; moray-cli's loudness figures with
// ffmpeg's meter.
//
// MORAY_TEST_LV2, MORAY_TEST_CLAP, MORAY_TEST_STANDALONE and MORAY_TEST_CLI
// choose the bundles and programs under test (CI passes the packaged ones);
// by default, this build's. Each host finds the bundle under test through the
// test's home (support/TestHome.h), and no other Moray.

#include "editor/PluginEditor.h"
#include "host/BassSignal.h"
#include "host/Lv2Runner.h"
#include "host/ScratchFolder.h"
#include "host/Subprocess.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PresetState.h"
#include "support/AudacitySession.h"
#include "support/EditorPixels.h"
#include "support/JackSession.h"
#include "support/Lv2Host.h"
#include "support/Lv2State.h"
#include "support/PipeWireSession.h"
#include "support/TestHome.h"
#include "support/WavFiles.h"
#include "support/XWindows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <signal.h>
#include <tuple>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <lv2/atom/atom.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int leadSeconds = 2, tailSeconds = 3; // the silence around each phrase
const juce::String presetName = "Slap Tight";

const juce::File standaloneApp = test_home::underTest ("MORAY_TEST_STANDALONE", MORAY_STANDALONE);
const juce::File cli = test_home::underTest ("MORAY_TEST_CLI", MORAY_CLI);

/** A scratch folder for one test, removed with it. */
struct Scratch
{
    juce::File folder = makeScratchFolder ("moray-desktop");
    ~Scratch() { removeScratchFolder (folder); }
    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }
};

/** A slap phrase with silence before and after it: JACK's
    players start the moment they are up, before they are connected, and
    stop once the end of the file is buffered. Mono, 24-bit.
*/
juce::File writePhrase (const juce::File& file)
{
    bass::Phrase spec;
    spec.style = bass::Style::slap;
    spec.sampleRate = sampleRate;
    spec.seconds = 6.0;
    const auto phrase = bass::render (spec);
    const int lead = leadSeconds * static_cast<int> (sampleRate), tail = tailSeconds * static_cast<int> (sampleRate);

    juce::AudioBuffer<float> audio (1, lead + static_cast<int> (phrase.size()) + tail);
    audio.clear();
    audio.copyFrom (0, lead, phrase.data(), static_cast<int> (phrase.size()));
    EXPECT_TRUE (wav_files::write (file, audio, sampleRate, 24));
    return file;
}

/** The phrase of writePhrase on both channels of a 32-bit float file, for
    hosts that take stereo as it comes (ffmpeg would spread a mono file over
    two channels at -3 dB each).
*/
juce::File writeStereoPhrase (const juce::File& file)
{
    const auto mono = writePhrase (file.getSiblingFile ("mono-" + file.getFileName()));
    const auto phrase = wav_files::read (mono);
    juce::AudioBuffer<float> audio (2, phrase.getNumSamples());
    for (int c = 0; c < 2; ++c)
        audio.copyFrom (c, 0, phrase, 0, 0, phrase.getNumSamples());
    EXPECT_TRUE (wav_files::write (file, audio, sampleRate, 32));
    return file;
}

/** Settings given through each command-line host, and the same for moray-cli:
    AUTO release off, so that the blocks a host runs do not shape the result.
*/
const juce::StringArray cliSettings { "--threshold", "-30", "--ratio",  "4", "--attack",       "5",
                                      "--release",   "80",  "--output", "2", "--auto-release", "Off" };

/** moray-cli's result for the file, with the options given. */
juce::AudioBuffer<float> processedByCli (const juce::File& input, const juce::File& output,
                                         const juce::StringArray& options)
{
    juce::StringArray command { cli.getFullPathName(), "process", input.getFullPathName(), output.getFullPathName() };
    command.addArray (options);
    const auto run = Subprocess::run (command, {}, 120000);
    EXPECT_TRUE (run.exitedWith (0)) << run.describe();
    return wav_files::read (output);
}

/** How far a host's result is from the reference, once both are lined up
    at their first sound (a JACK recording starts before the phrase arrives).
*/
struct Comparison
{
    bool aligned = false;
    float maxDifference = 1.0f;
    double maxDifferenceAtSeconds = 0.0; // into the phrase
    float peakDifferenceDb = 100.0f, rmsDifferenceDb = 100.0f;
};

int firstSound (const juce::AudioBuffer<float>& audio)
{
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (0, i)) > 1.0e-4f)
            return i;
    return -1;
}

Comparison compare (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& result)
{
    Comparison c;
    const int startReference = firstSound (reference), startResult = firstSound (result);
    if (startReference < 0 || startResult < 0)
        return c;

    const int length = juce::jmin (reference.getNumSamples() - startReference, result.getNumSamples() - startResult);
    const int soundLength = reference.getNumSamples() - startReference - tailSeconds * static_cast<int> (sampleRate);
    if (length < soundLength)
        return c; // the result stops before the phrase does

    c.aligned = true;
    c.maxDifference = 0.0f;
    double sumReference = 0.0, sumResult = 0.0;
    float peakReference = 0.0f, peakResult = 0.0f;

    const int channels = juce::jmin (reference.getNumChannels(), result.getNumChannels());
    for (int channel = 0; channel < channels; ++channel)
    {
        for (int i = 0; i < length; ++i)
        {
            const float a = reference.getSample (channel, startReference + i),
                        b = result.getSample (channel, startResult + i);
            if (std::abs (a - b) > c.maxDifference)
            {
                c.maxDifference = std::abs (a - b);
                c.maxDifferenceAtSeconds = i / sampleRate;
            }
            peakReference = juce::jmax (peakReference, std::abs (a));
            peakResult = juce::jmax (peakResult, std::abs (b));
            sumReference += static_cast<double> (a) * a;
            sumResult += static_cast<double> (b) * b;
        }
    }

    c.peakDifferenceDb = std::abs (juce::Decibels::gainToDecibels (peakResult / peakReference));
    c.rmsDifferenceDb = static_cast<float> (std::abs (10.0 * std::log10 (sumResult / sumReference)));
    return c;
}

void expectSameSound (const Comparison& c, float maxDifference, const juce::String& what)
{
    std::cout << what << " against moray-cli: largest difference " << c.maxDifference << " (at "
              << c.maxDifferenceAtSeconds << " s), peak " << c.peakDifferenceDb << " dB, RMS " << c.rmsDifferenceDb
              << " dB apart\n";
    EXPECT_TRUE (c.aligned) << what << ": no sound, or it stops early";
    EXPECT_LE (c.maxDifference, maxDifference) << what;
    EXPECT_LE (c.peakDifferenceDb, 0.1f) << what;
    EXPECT_LE (c.rmsDifferenceDb, 0.5f) << what;
}

/** The plug-in's own state block for a factory preset, as a saved project holds it. */
juce::MemoryBlock presetState (const juce::String& name)
{
    const auto* preset = findFactoryPreset (name.toStdString());
    const auto state = preset != nullptr ? factoryPresetState (*preset) : std::nullopt;
    EXPECT_TRUE (state.has_value()) << name;
    return state.value_or (juce::MemoryBlock());
}
} // namespace

TEST (Desktop, AudacityScansMorayAndAppliesItLikeMorayCli)
{
    Scratch scratch;
    const auto input = writePhrase (scratch / "bass.wav");
    AudacitySession audacity (scratch / "home", test_home::lv2Bundle());
    ASSERT_EQ (audacity.error(), "");
    // Audacity searches the system's LV2 folders after LV2_PATH and ~/.lv2,
    // and lilv keeps the copy declaring the highest version: a newer Moray
    // installed there is the one it scans.
    ASSERT_TRUE (audacity.registryEntry().contains ("Name=Moray\n"))
        << "Audacity found another copy of Moray, not the bundle under test:\n"
        << audacity.registryEntry();
    EXPECT_TRUE (audacity.registryEntry().contains ("Enabled=1")) << audacity.registryEntry();
    EXPECT_TRUE (audacity.registryEntry().contains ("Valid=1")) << audacity.registryEntry();

    // Two tracks of the phrase: the first gets the current settings (the
    // defaults) without a dialog, the second a factory preset (AUTO release
    // off among its settings), which Audacity applies through Moray's control
    // ports. Each is exported on its own. (Audacity 3.2 reads a script's
    // settings by the controls' names, which cannot hold spaces in a script,
    // so Moray's cannot be given one by one.)
    const auto run = [&] (const juce::String& command)
    {
        const auto answer = audacity.command (command);
        EXPECT_TRUE (answer.has_value() && answer->contains ("BatchCommand finished: OK"))
            << command << ": " << answer.value_or ("no answer");
    };
    const auto selectTrack = [&] (int track)
    {
        run ("SelectAll:");
        run ("SelectTracks: Track=" + juce::String (track) + " TrackCount=1 Mode=Set");
    };
    const auto exportTo = [&] (const char* name)
    { run ("Export2: Filename=\"" + (scratch / name).getFullPathName() + "\" NumChannels=1"); };

    for (int track = 0; track < 2; ++track)
        run ("Import2: Filename=\"" + input.getFullPathName() + "\"");
    selectTrack (0);
    run ("Moray:");
    exportTo ("defaults.wav");
    selectTrack (1);
    run ("Moray: Use_Preset=\"Factory Preset:" + presetName + "\"");
    exportTo ("preset.wav");
    EXPECT_TRUE (audacity.quit (scratch / "session.aup3"));

    // AUTO release (on by default) follows the host's blocks: moray-cli in
    // Audacity's (its buffer size, 8192 unless changed) gives the same samples.
    const auto defaults = compare (processedByCli (input, scratch / "cli-defaults.wav", { "--block-size", "8192" }),
                                   wav_files::read (scratch / "defaults.wav"));
    expectSameSound (defaults, 1.0e-6f, "defaults");
    const auto preset = compare (processedByCli (input, scratch / "cli-preset.wav", { "--preset", presetName }),
                                 wav_files::read (scratch / "preset.wav"));
    expectSameSound (preset, 1.0e-6f, presetName);
}

TEST (Desktop, JalvPlaysASavedPresetThroughJack)
{
    Scratch scratch;
    JackSession jack;
    ASSERT_TRUE (jack.isRunning()) << jack.error();

    // The preset saved as a host saves a state (lilv), loaded by jalv.
    Lv2Host lilv (test_home::lv2Bundle());
    juce::String presetUri;
    for (const auto& preset : lilv.presets())
        if (preset.label == presetName)
            presetUri = preset.uri;
    ASSERT_TRUE (lilv.savePresetAsState (presetUri, scratch / "state"));

    // jalv runs while its input is open.
    auto& jalv = jack.start (
        { "jalv", "-l", (scratch / "state").getFullPathName(), "-n", "moray-jalv", "-x", lilv.pluginUri() }, {}, true);
    ASSERT_EQ (jack.waitForPorts ("moray-jalv:audio_", 4).size(), 4) << jalv.wait (1000).describe();

    const auto input = writePhrase (scratch / "bass.wav");
    ASSERT_TRUE (jack.playThrough (input, "moray-jalv:audio_in_1", "moray-jalv:audio_out_1", scratch / "jalv.wav"))
        << jack.error();
    jalv.closeInput();

    const auto result = compare (processedByCli (input, scratch / "cli.wav", { "--preset", presetName }),
                                 wav_files::read (scratch / "jalv.wav"));
    expectSameSound (result, 1.0e-6f, "jalv");
}

TEST (Desktop, QtractorsLibraryShowsEachParameterOnceAndKeepsASession)
{
    // What Qtractor 0.9.31 does with an LV2 plug-in it does through Debian's
    // lilv, which this program links, so its way with Moray.lv2 is taken
    // here through lilv itself (Qtractor running Moray.clap in its own engine
    // is the next test). Its generic dialog has a row per input control port
    // and per patch:writable property.
    Lv2Host lilv (test_home::lv2Bundle());
    ASSERT_EQ (lilv.pluginUri(), MORAY_LV2_URI);
    juce::StringArray rows;
    for (const auto& port : lilv.controlPorts())
        if (port.input)
            rows.add (port.name);
    rows.addArray (lilv.writableProperties());
    for (const auto* name : { "Threshold", "Ratio", "Attack", "Release", "Output", "Auto MakeUp", "Auto Release",
                              "Comp Mode", "Play Style", "Attack Mode" })
        EXPECT_EQ (std::count (rows.begin(), rows.end(), juce::String (name)), 1)
            << name << " in " << rows.joinIntoString (", ");
    EXPECT_EQ (rows.size(), 12) << "Moray's ten, Free Wheeling and Enabled: " << rows.joinIntoString (", ");

    const auto phrase = bass::render ({});
    const auto play = [&phrase] (Lv2Host::Instance& instance)
    {
        auto left = phrase, right = phrase;
        for (int start = 0; start + 512 <= static_cast<int> (left.size()); start += 512)
            instance.run (left, right, start, 512);
    };
    const auto threshold = [] (Lv2Host::Instance& instance)
    { return lv2_state::storedValue (instance.save(), "threshold"); };

    // The threshold row shows -50 dB while Moray holds other settings, taken
    // with its window closed.
    const auto session = lv2_state::sessionWithAStaleThreshold (lilv, play);
    ASSERT_NE (session, nullptr);
    ASSERT_EQ (threshold (*session), -19.4);
    const auto saved = session->saveSession();
    ASSERT_TRUE (saved.contains ("threshold")) << saved;

    // Reopened: the state stands beside the row's saved -50, and Moray's
    // window, once open, brings the row to Moray's value.
    auto reopened = lilv.instantiate ({});
    ASSERT_TRUE (reopened->isReady());
    ASSERT_TRUE (reopened->restoreSession (saved));
    EXPECT_EQ (reopened->control ("threshold"), -50.0f);
    play (*reopened);
    EXPECT_EQ (threshold (*reopened), -19.4);
    auto window = reopened->openUi();
    ASSERT_TRUE (window->isOpen());
    window->idle (300);
    EXPECT_NEAR (reopened->control ("threshold"), -19.4f, 0.05f);
    EXPECT_NEAR (reopened->control ("ratio"), 3.1f, 0.05f);

    // The row acts once the player moves it.
    ASSERT_TRUE (reopened->setControl ("threshold", -30.0f));
    play (*reopened);
    EXPECT_EQ (threshold (*reopened), -30.0);
}

namespace
{
/** Moray's state as Qtractor keeps a CLAP plug-in's in a session, the text
    of its "state" config: Qt's qCompress of the bytes (their count, 4 bytes
    big-endian, then a zlib stream), in base64. */
juce::String qtractorClapState (const juce::MemoryBlock& state)
{
    juce::MemoryOutputStream packed;
    packed.writeIntBigEndian (static_cast<int> (state.getSize()));
    {
        juce::GZIPCompressorOutputStream zlib (packed, 9); // window bits 0: the zlib format
        zlib.write (state.getData(), state.getSize());
    }
    return juce::Base64::toBase64 (packed.getData(), packed.getDataSize());
}

const juce::String qtractorTrack = "Bass";

/** A Qtractor session of one audio track that monitors the Master bus's
    input through Moray.clap, holding the state given, into the Master bus's
    output: a player's bass through a plug-in while the transport stands
    still. The track's gain is 1 and its panning 0, where Qtractor's panning
    law leaves both channels' samples as they are. */
juce::File writeQtractorSession (const juce::File& file, const juce::MemoryBlock& state)
{
    juce::XmlElement session ("session");
    session.setAttribute ("version", "Qtractor 0.9.31");
    session.setAttribute ("name", file.getFileNameWithoutExtension());
    const auto text = [] (juce::XmlElement& parent, const char* name, const juce::String& value) -> juce::XmlElement&
    {
        auto* element = parent.createNewChildElement (name);
        element->addTextElement (value);
        return *element;
    };

    auto& properties = *session.createNewChildElement ("properties");
    text (properties, "directory", file.getParentDirectory().getFullPathName());
    text (properties, "sample-rate", juce::String (static_cast<int> (sampleRate)));

    auto& track = *session.createNewChildElement ("tracks")->createNewChildElement ("track");
    track.setAttribute ("name", qtractorTrack);
    track.setAttribute ("type", "audio");
    auto& buses = *track.createNewChildElement ("properties");
    text (buses, "input-bus", "Master");
    text (buses, "output-bus", "Master");
    auto& trackState = *track.createNewChildElement ("state");
    text (trackState, "monitor", "true");
    text (trackState, "gain", "1");
    text (trackState, "panning", "0");

    auto& plugin = *track.createNewChildElement ("plugins")->createNewChildElement ("plugin");
    plugin.setAttribute ("type", "CLAP");
    text (plugin, "filename", test_home::clapFile().getFullPathName());
    text (plugin, "index", "0");
    text (plugin, "activated", "true");
    text (*plugin.createNewChildElement ("configs"), "config", qtractorClapState (state)).setAttribute ("key", "state");

    juce::XmlElement::TextFormat format;
    format.dtd = "<!DOCTYPE qtractorSession>";
    EXPECT_TRUE (session.writeTo (file, format));
    return file;
}

/** Where Qtractor 0.9.31's main window shows the name of the first track's
    first plug-in, as Debian 12's Qt 6 lays the window out on a fresh home:
    the track list's first row begins 123 pixels down (below the menu bar,
    the two tool bars and the list's header) and its Bus column 147 pixels
    in, and Qtractor puts the track's plug-in list 48 pixels into the row and
    10 into the column. This is the middle of the first item's name, clear of
    its light (a click on the light switches the plug-in off). */
constexpr int qtractorPluginItemX = 176, qtractorPluginItemY = 180;

using XDisplay = std::unique_ptr<Display, decltype (&XCloseDisplay)>;

/** The top-level window of the process whose title (WM_NAME) is `title`, or 0. */
Window topLevelWindow (Display* display, int pid, const juce::String& title)
{
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;

    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        char* name = nullptr;
        const bool titled =
            XFetchName (display, children[i], &name) != 0 && name != nullptr && juce::String::fromUTF8 (name) == title;
        if (name != nullptr)
            XFree (name);

        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (titled
            && XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &remaining, &data)
                   == Success
            && data != nullptr)
        {
            if (items == 1 && *reinterpret_cast<const long*> (data) == pid)
                found = children[i];
            XFree (data);
        }
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

/** Waits up to the time given for the window; 0 if it does not come. */
Window waitForTopLevelWindow (Display* display, int pid, const juce::String& title, int milliseconds)
{
    for (int waited = 0;; waited += 100)
    {
        if (const auto window = topLevelWindow (display, pid, title); window != 0 || waited >= milliseconds)
            return window;
        juce::Thread::sleep (100);
    }
}
} // namespace

TEST (Desktop, QtractorLoadsShowsAndRunsMorayClapLikeMorayCli)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String()) << "run under xvfb-run";
    XDisplay display (XOpenDisplay (nullptr), &XCloseDisplay);
    ASSERT_NE (display, nullptr);
    Scratch scratch;
    JackSession jack;
    ASSERT_TRUE (jack.isRunning()) << jack.error();

    // Debian 12's Qtractor opens a session that holds Moray.clap with a
    // factory preset's state, with the stand-in for the ALSA sequencer it
    // needs (tests/qtractor/nullseq.c).
    ASSERT_TRUE (test_home::clapFile().existsAsFile()) << "no Moray.clap under test";
    const auto session = writeQtractorSession (scratch / "bass.qtr", presetState (presetName));
    auto& qtractor = jack.start ({ "qtractor", session.getFullPathName() },
                                 { juce::String ("LD_PRELOAD=") + MORAY_QTRACTOR_SEQUENCER });
    ASSERT_EQ (jack.waitForPorts ("Qtractor:Master/", 4, 60000).size(), 4) << qtractor.wait (1000).describe();
    const auto mainWindow = waitForTopLevelWindow (display.get(), qtractor.pid(), session.getFullPathName(), 60000);
    ASSERT_NE (mainWindow, 0u) << "Qtractor shows no window titled with the session";

    // Shown: a double click on the plug-in in the track list opens Moray's
    // editor in a window of Qtractor's, and Moray's own window inside it
    // shows the editor. Qtractor lays its track list out once the session is
    // loaded, so a click that comes too soon is made again.
    const auto editorTitle = "Moray - " + qtractorTrack;
    Window editorWindow = 0;
    for (int tries = 0; tries < 5 && editorWindow == 0; ++tries)
    {
        const auto click = Subprocess::run ({ "xdotool", "mousemove", "--window", juce::String (mainWindow),
                                              juce::String (qtractorPluginItemX), juce::String (qtractorPluginItemY),
                                              "click", "--repeat", "2", "--delay", "100", "1" },
                                            {}, 10000);
        ASSERT_TRUE (click.exitedWith (0)) << click.describe();
        editorWindow = waitForTopLevelWindow (display.get(), qtractor.pid(), editorTitle, 3000);
    }
    ASSERT_NE (editorWindow, 0u) << "no window titled " << editorTitle << " after a double click at "
                                 << qtractorPluginItemX << ", " << qtractorPluginItemY << " in Qtractor's";
    const auto shown = editor_pixels::firstPaint ([&] { return captureEmbeddedWindow (display.get(), editorWindow); },
                                                  [] (int milliseconds) { juce::Thread::sleep (milliseconds); });
    ASSERT_TRUE (shown.isValid()) << "Qtractor's window holds no viewable window that shows the editor";
    EXPECT_EQ (shown.getWidth(), PluginEditor::editorWidth);
    EXPECT_EQ (shown.getHeight(), PluginEditor::editorHeight);

    // Run: a phrase played into the Master bus comes out through Moray as
    // moray-cli gives it with the preset, sample for sample but for the
    // rounding of moray-cli's 24-bit file: the track's gain and panning and
    // the Master bus's gain leave every sample as it is. (Qtractor connects
    // the bus to the server's system ports as well, silent on the dummy
    // backend.)
    const auto input = writePhrase (scratch / "bass.wav");
    ASSERT_TRUE (jack.playThrough (input, "Qtractor:Master/in_1", "Qtractor:Master/out_1", scratch / "qtractor.wav"))
        << jack.error();
    const auto result = compare (processedByCli (input, scratch / "cli.wav", { "--preset", presetName }),
                                 wav_files::read (scratch / "qtractor.wav"));
    expectSameSound (result, 1.0e-6f, "Qtractor");

    // Qtractor ends when asked, Moray's editor still open. It is asked while
    // its JACK server runs: a client gone mid-cycle holds a synchronous
    // server up, and Qtractor without its server waits on a dialog.
    kill (qtractor.pid(), SIGTERM);
    const auto ended = qtractor.wait (20000);
    EXPECT_TRUE (ended.exitedWith (0)) << ended.describe();
}

TEST (Desktop, StandaloneAppPlaysThroughJack)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String()) << "run under xvfb-run";
    Scratch scratch;
    JackSession jack;
    ASSERT_TRUE (jack.isRunning()) << jack.error();

    // What the app keeps in ~/.config/Moray.settings: JACK as its audio
    // system, the input not muted, and the plug-in's state.
    const auto home = scratch / "home";
    juce::PropertiesFile settings (home.getChildFile (".config/Moray.settings"), {});
    juce::XmlElement device ("DEVICESETUP");
    device.setAttribute ("deviceType", "JACK");
    device.setAttribute ("audioInputDeviceName", "system");
    device.setAttribute ("audioOutputDeviceName", "system");
    device.setAttribute ("audioDeviceRate", sampleRate);
    settings.setValue ("audioSetup", &device);
    settings.setValue ("shouldMuteInput", false);
    settings.setValue ("filterState", presetState (presetName).toBase64Encoding());
    ASSERT_TRUE (settings.save());

    auto& app = jack.start ({ standaloneApp.getFullPathName() }, { "HOME=" + home.getFullPathName() });
    ASSERT_EQ (jack.waitForPorts ("Moray:", 4, 60000).size(), 4) << app.wait (1000).describe();

    const auto input = writePhrase (scratch / "bass.wav");
    ASSERT_TRUE (jack.playThrough (input, "Moray:in_1", "Moray:out_1", scratch / "app.wav")) << jack.error();

    const auto result = compare (processedByCli (input, scratch / "cli.wav", { "--preset", presetName }),
                                 wav_files::read (scratch / "app.wav"));
    expectSameSound (result, 1.0e-6f, "standalone");
}

TEST (Desktop, CommandLineLv2HostsRunMorayLikeMorayCli)
{
    Scratch scratch;
    const auto input = writeStereoPhrase (scratch / "bass.wav");
    const auto reference = processedByCli (input, scratch / "cli.wav", cliSettings);
    const juce::String uri = MORAY_LV2_URI;

    const struct
    {
        const char* host;
        juce::StringArray command; ///< OUT (or location=OUT) stands for the output file
    } hosts[] = {
        // ffmpeg 5.1 gives no options feature; its option text escapes the URI's colon.
        { "ffmpeg",
          { "ffmpeg", "-nostdin", "-loglevel", "error", "-i", input.getFullPathName(), "-af",
            "lv2=p=" + uri.replace (":", "\\\\:")
                + ":c=threshold=-30|ratio=4|attack=5|release=80|output=2|autoRelease=0",
            "-c:a", "pcm_f32le", "OUT" } },
        // ecasound gives no features, and takes every control port's value in
        // port order: latency, free wheeling, enabled, then Moray's eleven.
        { "ecasound",
          { "ecasound", "-q", "-i", input.getFullPathName(), "-f:f32_le,2,48000", "-o", "OUT",
            "-elv2:" + uri + ",0,0,1,-30,4,5,80,2,1,0,0,1,0,1" } },
        // GStreamer's lv2 element (gst-plugins-bad) names Moray by its URI, and
        // starts every toggle at false whatever the port's default: Enabled
        // and Auto MakeUp are given as moray-cli has them.
        { "GStreamer",
          { "gst-launch-1.0",
            "-q",
            "filesrc",
            "location=" + input.getFullPathName(),
            "!",
            "wavparse",
            "!",
            "audioconvert",
            "!",
            "coveaudio-com-plugins-moray",
            "threshold=-30",
            "ratio=4",
            "attack=5",
            "release=80",
            "output=2",
            "autoRelease=false",
            "autoMakeUp=true",
            "enabled=true",
            "!",
            "audioconvert",
            "!",
            "audio/x-raw,format=F32LE",
            "!",
            "wavenc",
            "!",
            "filesink",
            "location=OUT" } },
        // lv2file gives no bufs:boundedBlockLength.
        { "lv2file",
          { "lv2file", "-i", input.getFullPathName(), "-o", "OUT", "-p", "threshold:-30", "-p", "ratio:4", "-p",
            "attack:5", "-p", "release:80", "-p", "output:2", "-p", "autoRelease:0", uri } },
    };

    for (const auto& h : hosts)
    {
        SCOPED_TRACE (h.host);
        const auto output = scratch.folder.getChildFile (juce::String (h.host) + ".wav");
        juce::StringArray command;
        for (const auto& argument : h.command)
            command.add (argument == "OUT"            ? output.getFullPathName()
                         : argument == "location=OUT" ? "location=" + output.getFullPathName()
                                                      : argument);
        const auto run = Subprocess::run (command, {}, 120000);
        ASSERT_TRUE (run.exitedWith (0)) << run.describe();
        expectSameSound (compare (reference, wav_files::read (output)), 1.0e-6f, h.host);
    }
}

TEST (Desktop, PipeWireFilterChainRunsMorayLikeMorayCli)
{
    Scratch scratch;
    PipeWireSession pipewire (scratch.folder, test_home::lv2Bundle(), MORAY_LV2_URI,
                              "threshold = -30 ratio = 4 attack = 5 release = 80 output = 2 autoRelease = 0");
    ASSERT_TRUE (pipewire.isRunning()) << pipewire.error();

    const auto input = writeStereoPhrase (scratch / "bass.wav");
    ASSERT_TRUE (pipewire.playThrough (input, scratch / "pipewire.wav")) << pipewire.error();
    const auto result =
        compare (processedByCli (input, scratch / "cli.wav", cliSettings), wav_files::read (scratch / "pipewire.wav"));
    expectSameSound (result, 1.0e-6f, "PipeWire's filter-chain");
    EXPECT_EQ (pipewire.chainLog(), "the chain is running") << "the chain survives the run";
}

TEST (Desktop, MorayCliLoudnessAgreesWithFfmpegsMeter)
{
    // A loud slap phrase, then a finger phrase 18 dB down: a wide loudness
    // range in, a narrower one out of Moray.
    Scratch scratch;
    juce::AudioBuffer<float> audio (2, static_cast<int> (16.0 * sampleRate));
    for (const auto [style, peak, start] :
         { std::tuple { bass::Style::slap, 0.8f, 0 }, std::tuple { bass::Style::finger, 0.06f, 8 } })
    {
        bass::Phrase spec;
        spec.style = style;
        spec.peak = peak;
        spec.seconds = 8.0;
        const auto phrase = bass::render (spec);
        for (int c = 0; c < 2; ++c)
            audio.copyFrom (c, start * static_cast<int> (sampleRate), phrase.data(),
                            static_cast<int> (8.0 * sampleRate));
    }
    const auto input = scratch / "dynamic.wav", output = scratch / "even.wav";
    ASSERT_TRUE (wav_files::write (input, audio, sampleRate, 32));

    const auto run = Subprocess::run ({ cli.getFullPathName(), "process", input.getFullPathName(),
                                        output.getFullPathName(), "--threshold", "-30", "--ratio", "4" },
                                      {}, 120000);
    ASSERT_TRUE (run.exitedWith (0)) << run.describe();
    const auto report = run.stdOut.fromFirstOccurrenceOf ("Loudness (EBU R 128): ", false, false);

    for (const auto& [which, file] : { std::pair { "input", input }, std::pair { "output", output } })
    {
        SCOPED_TRACE (which);
        const auto figures = report.fromFirstOccurrenceOf (juce::String (which) + " ", false, false);
        const auto integrated = figures.upToFirstOccurrenceOf (" LUFS", false, false).getDoubleValue();
        const auto range = figures.fromFirstOccurrenceOf ("range ", false, false).getDoubleValue();

        const auto ffmpeg = Subprocess::run ({ "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i",
                                               file.getFullPathName(), "-af", "ebur128", "-f", "null", "-" },
                                             {}, 120000);
        ASSERT_TRUE (ffmpeg.exitedWith (0)) << ffmpeg.describe();
        const auto summary = ffmpeg.stdErr.fromLastOccurrenceOf ("Summary:", false, false);
        const auto theirIntegrated = summary.fromFirstOccurrenceOf ("I:", false, false).trimStart().getDoubleValue();
        const auto theirRange = summary.fromFirstOccurrenceOf ("LRA:", false, false).trimStart().getDoubleValue();

        // Both print tenths. ffmpeg's meter is code of its own (grown from an
        // early libebur128): the ranges differ by a few tenths here, where
        // EBU Tech 3342 allows a meter 1 LU.
        EXPECT_NEAR (integrated, theirIntegrated, 0.1) << run.stdOut << summary;
        EXPECT_NEAR (range, theirRange, 0.5) << run.stdOut << summary;
        EXPECT_GT (theirRange, 5.0) << summary;
    }
}

namespace
{
/** The file run through a mono LV2 effect from the machine's folder, by lilv
    as a plain host runs it; false if lilv cannot load or make it.
*/
bool runThroughLv2 (const juce::File& bundle, const std::string& uri, const lv2_runner::Settings& settings,
                    const std::vector<float>& input, std::vector<float>& output)
{
    LilvWorld* world = lilv_world_new();
    LilvNode* bundleUri = lilv_new_file_uri (world, nullptr, (bundle.getFullPathName() + "/").toRawUTF8());
    lilv_world_load_bundle (world, bundleUri);
    lilv_node_free (bundleUri);

    bool ran = false;
    if (const auto* plugin = lv2_runner::find (world, uri))
    {
        lv2_runner::HostFeatures host (sampleRate, 512);
        lv2_runner::Running running (world, plugin, host, settings);
        if (running.instance != nullptr)
        {
            output.assign (input.size(), 0.0f);
            std::vector<float> in (512), out (512);
            float* ins[] { in.data() };
            float* outs[] { out.data() };
            for (size_t start = 0; start < input.size(); start += 512)
            {
                const auto n = std::min<size_t> (512, input.size() - start);
                std::copy_n (input.begin() + static_cast<long> (start), n, in.begin());
                running.run (ins, outs, 1, 0, static_cast<uint32_t> (n));
                std::copy_n (out.begin(), n, output.begin() + static_cast<long> (start));
            }
            ran = true;
        }
    }

    lilv_world_free (world);
    return ran;
}
} // namespace

TEST (Desktop, LearnMatchBringsATakeNearerAnotherCompressorsResultThanLearnAloneAndMeasuresAsFfmpeg)
{
    // A reference made by Debian's ZamComp (zam-plugins) from the take.
    Scratch scratch;
    bass::Phrase spec;
    spec.sampleRate = sampleRate;
    spec.seconds = 24.0;
    spec.peak = 0.8f;
    spec.seed = 5;
    const auto take = bass::renderWithDynamics (spec);
    std::vector<float> compressed;
    ASSERT_TRUE (runThroughLv2 (juce::File ("/usr/lib/lv2/ZamComp.lv2"), "urn:zamaudio:ZamComp",
                                { { "thr", -30.0f },
                                  { "rat", 6.0f },
                                  { "att", 5.0f },
                                  { "rel", 120.0f },
                                  { "kn", 0.0f },
                                  { "mak", 0.0f },
                                  { "sidech", 0.0f } },
                                take, compressed));

    const auto toFile = [] (const juce::File& file, const std::vector<float>& samples)
    {
        juce::AudioBuffer<float> audio (1, static_cast<int> (samples.size()));
        audio.copyFrom (0, 0, samples.data(), audio.getNumSamples());
        EXPECT_TRUE (wav_files::write (file, audio, sampleRate, 32)) << file.getFullPathName();
    };
    toFile (scratch / "take.wav", take);
    toFile (scratch / "zamcomp.wav", compressed);

    const auto run =
        Subprocess::run ({ cli.getFullPathName(), "learn", "--match", (scratch / "zamcomp.wav").getFullPathName(),
                           (scratch / "take.wav").getFullPathName(), "--budget", "120", "--json" },
                         {}, 300000);
    ASSERT_TRUE (run.exitedWith (0)) << run.describe();
    const auto report = juce::JSON::parse (run.stdOut);
    const double before = report["distance"]["before"], after = report["distance"]["after"],
                 learned = report["distance"]["learn"];
    EXPECT_GT (before, 1.0) << run.stdOut;
    EXPECT_LT (after, 0.5 * learned) << run.stdOut;
    EXPECT_LT (after, 0.5) << run.stdOut;

    // The reference's loudness figures are what ffmpeg's meter reads.
    const auto ffmpeg =
        Subprocess::run ({ "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i",
                           (scratch / "zamcomp.wav").getFullPathName(), "-af", "ebur128", "-f", "null", "-" },
                         {}, 120000);
    ASSERT_TRUE (ffmpeg.exitedWith (0)) << ffmpeg.describe();
    const auto summary = ffmpeg.stdErr.fromLastOccurrenceOf ("Summary:", false, false);
    const auto reference = report["reference"]["dynamics"];
    EXPECT_NEAR (static_cast<double> (reference["integratedLufs"]),
                 summary.fromFirstOccurrenceOf ("I:", false, false).trimStart().getDoubleValue(), 0.1)
        << summary;
    EXPECT_NEAR (static_cast<double> (reference["figures"]["loudnessRange"]),
                 summary.fromFirstOccurrenceOf ("LRA:", false, false).trimStart().getDoubleValue(), 0.5)
        << summary;
}
