// Moray.lv2 as LV2 hosts read and run it: lilv's own tools (Debian's
// lilv-utils) for what the bundle declares, and lilv's library driving the
// plug-in through the LV2 interfaces (tests/support/Lv2Host.h), with the
// features a host gives or leaves out, as Audacity, Ardour, jalv and the
// command-line hosts do.

#include "host/BassSignal.h"
#include "host/Subprocess.h"
#include "plugin/FactoryPresets.h"
#include "support/EditorPixels.h"
#include "support/ExpectedWarnings.h"
#include "support/HostFixture.h"
#include "support/Lv2Host.h"
#include "support/Lv2State.h"
#include "support/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>

#include <cmath>
#include <limits>
#include <optional>
#include <thread>

namespace
{
const juce::File bundle (MORAY_LV2_BUNDLE);

/** lilv's tools, as a user runs them: the test's home makes the bundle under
    test the only Moray on their path (support/TestHome.h). */
Subprocess lilv (const juce::StringArray& command)
{
    return Subprocess::run (command, {}, 60000);
}

/** The symbols of the audio ports lv2info lists with this direction
    ("InputPort" or "OutputPort"), in port order. lv2info prints a port's
    types in no fixed order, so each port's lines are read as a whole. */
juce::StringArray audioPorts (const juce::String& lv2infoText, const juce::String& direction)
{
    juce::StringArray symbols;
    juce::String types, symbol;
    const auto endPort = [&]
    {
        if (types.contains ("lv2core#AudioPort") && types.contains ("lv2core#" + direction))
            symbols.add (symbol);
        types = symbol = {};
    };

    for (const auto& line : juce::StringArray::fromLines (lv2infoText))
    {
        const auto trimmed = line.trim();
        if (trimmed.startsWith ("Port ") && trimmed.endsWithChar (':'))
            endPort();
        else if (trimmed.startsWith ("Symbol:"))
            symbol = trimmed.fromFirstOccurrenceOf (":", false, false).trim();
        else if (trimmed.startsWith ("Type:") || trimmed.startsWith ("http://lv2plug.in/ns/lv2core#"))
            types << trimmed << ' ';
    }
    endPort();
    return symbols;
}

/** The lines lv2info lists under "Presets:". */
juce::StringArray presetLabels (const juce::String& lv2infoText)
{
    juce::StringArray labels;
    const auto lines = juce::StringArray::fromLines (lv2infoText);
    const auto start = lines.indexOf ("\tPresets: ");

    // One label a line, indented past the heading.
    for (int i = start + 1; start >= 0 && i < lines.size() && lines[i].startsWith ("\t "); ++i)
        labels.add (lines[i].trim());

    return labels;
}

juce::StringArray factoryNames()
{
    juce::StringArray names;
    for (const auto& preset : factoryPresets())
        names.add (preset.name);
    names.sort (false);
    return names;
}

constexpr int blockSize = 512;

std::vector<float> phrase()
{
    bass::Phrase spec;
    spec.seconds = 2.0;
    spec.peak = 0.7f;
    auto samples = bass::render (spec);
    samples.resize (samples.size() / blockSize * blockSize);
    return samples;
}

/** Every block of the phrase through the instance (both channels carry it);
    returns the left output, and the parameter values reported along the way.
*/
std::vector<float> runPhrase (Lv2Host::Instance& instance, std::map<juce::String, float>* reported = nullptr)
{
    auto left = phrase(), right = phrase();
    for (int start = 0; start + blockSize <= static_cast<int> (left.size()); start += blockSize)
        for (const auto& [id, value] : instance.run (left, right, start, blockSize))
            if (reported != nullptr)
                (*reported)[id] = value;
    return left;
}
using lv2_state::stateKey;
using lv2_state::storedValue;

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}
} // namespace

TEST (HostLv2, TheBundleHoldsMorayAlone)
{
    const auto listed = lilv ({ "lv2ls" });
    ASSERT_TRUE (listed.exitedWith (0)) << listed.describe();
    EXPECT_EQ (listed.stdOut.trim(), MORAY_LV2_URI);
}

TEST (HostLv2, DescribesMorayItsClassPortsPresetsStateAndEditor)
{
    const auto info = lilv ({ "lv2info", MORAY_LV2_URI });
    ASSERT_TRUE (info.exitedWith (0)) << info.describe();
    const auto& text = info.stdOut;

    EXPECT_TRUE (text.contains ("Name:              Moray")) << text;
    EXPECT_TRUE (text.contains ("Author:            Cove Audio")) << text;
    EXPECT_TRUE (text.contains ("Class:             Compressor Plugin")) << text;

    // Stereo in, stereo out, as the VST3's default layout; hosts feed a mono
    // track into the first input and take the first output.
    EXPECT_EQ (audioPorts (text, "InputPort"), juce::StringArray ({ "audio_in_1", "audio_in_2" })) << text;
    EXPECT_EQ (audioPorts (text, "OutputPort"), juce::StringArray ({ "audio_out_1", "audio_out_2" })) << text;
    EXPECT_TRUE (text.contains ("Designation: http://lv2plug.in/ns/lv2core#latency")) << text;

    // The factory presets by name, and no nameless one.
    auto labels = presetLabels (text);
    labels.sort (false);
    EXPECT_EQ (labels, factoryNames()) << text;

    // The state travels with the host's session; the editor is an X11 UI.
    EXPECT_TRUE (text.contains ("http://lv2plug.in/ns/ext/state#interface")) << text;
    EXPECT_TRUE (text.contains ("http://lv2plug.in/ns/extensions/ui#X11UI")) << text;

    // Moray asks nothing of a host: what it uses when given is optional.
    EXPECT_FALSE (text.contains ("Required Features")) << text;
    const auto optional = text.fromFirstOccurrenceOf ("Optional Features:", false, false)
                              .upToFirstOccurrenceOf ("Extension Data:", false, false);
    for (const auto* feature : { "buf-size#boundedBlockLength", "options#options", "urid#map" })
        EXPECT_TRUE (optional.contains (juce::String ("http://lv2plug.in/ns/ext/") + feature)) << feature;
}

TEST (HostLv2, EachParameterIsOneControlPortAndNoProperty)
{
    Lv2Host host (bundle);
    EXPECT_TRUE (host.writableProperties().isEmpty()) << host.writableProperties().joinIntoString (", ");

    struct Expected
    {
        const char* symbol;
        const char* name;
        float minimum, maximum, defaultValue;
        bool input;
        std::map<float, juce::String> choices;
    };
    const Expected expected[] = {
        { "threshold", "Threshold", -60.0f, 0.0f, -20.0f, true, {} },
        { "ratio", "Ratio", 1.0f, 20.0f, 4.0f, true, {} },
        { "attack", "Attack", 0.1f, 100.0f, 10.0f, true, {} },
        { "release", "Release", 10.0f, 1000.0f, 100.0f, true, {} },
        { "output", "Output", -24.0f, 24.0f, 0.0f, true, {} },
        { "autoMakeUp", "Auto MakeUp", 0.0f, 1.0f, 1.0f, true, {} },
        { "autoRelease", "Auto Release", 0.0f, 1.0f, 1.0f, true, {} },
        { "learn", "Learn", 0.0f, 1.0f, 0.0f, false, {} },
        { "compMode", "Comp Mode", 0.0f, 2.0f, 1.0f, true, { { 0.0f, "SOFT" }, { 1.0f, "NORMAL" }, { 2.0f, "HARD" } } },
        { "playStyle",
          "Play Style",
          0.0f,
          2.0f,
          0.0f,
          true,
          { { 0.0f, "FINGER" }, { 1.0f, "SLAP" }, { 2.0f, "PICK" } } },
        { "attackMode",
          "Attack Mode",
          0.0f,
          2.0f,
          1.0f,
          true,
          { { 0.0f, "FAST" }, { 1.0f, "MEDIUM" }, { 2.0f, "SLOW" } } },
    };

    // After JUCE's fixed ports (latency, free wheeling, enabled): the eleven.
    auto ports = host.controlPorts();
    ASSERT_EQ (ports.size(), 3u + std::size (expected));
    ports.erase (ports.begin(), ports.begin() + 3);
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& e = expected[i];
        const auto& port = ports[i];
        SCOPED_TRACE (e.symbol);
        EXPECT_EQ (port.symbol, e.symbol);
        EXPECT_EQ (port.name, e.name);
        EXPECT_EQ (port.input, e.input) << "Learn is reported, and no host control starts it";
        EXPECT_FLOAT_EQ (port.minimum, e.minimum);
        EXPECT_FLOAT_EQ (port.maximum, e.maximum);
        EXPECT_FLOAT_EQ (port.defaultValue, e.defaultValue);
        EXPECT_EQ (port.toggled, e.maximum == 1.0f && e.minimum == 0.0f && e.choices.empty());
        EXPECT_EQ (port.enumeration, ! e.choices.empty());
        EXPECT_EQ (port.scalePoints, e.choices);
    }
}

TEST (HostLv2, RunsInHostsThatGiveFewFeaturesOrLeaveTheAtomPortsAlone)
{
    Lv2Host host (bundle);
    // AUTO release off: the blocks a host runs then do not shape the result.
    const auto compressed = [&] (Lv2Host::Instance& instance, int runLength)
    {
        instance.setControl ("autoRelease", 0.0f);
        instance.setControl ("threshold", -30.0f);
        auto left = phrase(), right = phrase();
        for (int start = 0; start < static_cast<int> (left.size()); start += runLength)
            instance.run (left, right, start, std::min (runLength, static_cast<int> (left.size()) - start));
        return left;
    };

    auto reference = host.instantiate ({});
    ASSERT_TRUE (reference->isReady());
    const auto expected = compressed (*reference, blockSize);
    ASSERT_NE (expected, phrase());

    Lv2Host::Options pipeWire, ffmpeg, lv2file, ecasound;
    pipeWire.atomPorts = false;
    ffmpeg.options = false;
    ffmpeg.atomPorts = false;
    lv2file.boundedBlockLength = false;
    ecasound.urids = ecasound.options = ecasound.boundedBlockLength = ecasound.atomPorts = false;
    const struct
    {
        const char* host;
        Lv2Host::Options options;
        int runLength;
    } cases[] = {
        { "no atom ports (PipeWire's filter-chain)", pipeWire, blockSize },
        { "no options, 4096-sample runs (ffmpeg)", ffmpeg, 4096 },
        { "no options, runs past the default (ffmpeg)", ffmpeg, 20000 },
        { "runs past the maximum given (lv2file)", lv2file, 3000 },
        { "no features at all (ecasound)", ecasound, 1024 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        auto instance = host.instantiate (c.options);
        ASSERT_TRUE (instance->isReady());
        EXPECT_EQ (compressed (*instance, c.runLength), expected);
    }

    // A sample rate that is no positive number is refused.
    for (const double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        Lv2Host::Options options;
        options.sampleRate = rate;
        EXPECT_FALSE (host.instantiate (options)->isReady()) << rate;
    }
}

TEST (HostLv2, NoParameterPathAllocatesOnTheAudioThread)
{
    if (! ScopedRealtimeWatch::watchesAllocations())
        GTEST_SKIP() << "this build cannot see allocations";

    Lv2Host host (bundle);
    Lv2Host::Options unbounded;
    unbounded.boundedBlockLength = false;

    for (const bool windowOpen : { false, true })
    {
        SCOPED_TRACE (windowOpen ? "window open" : "no window");
        auto instance = host.instantiate (unbounded);
        ASSERT_TRUE (instance->isReady());
        auto window = windowOpen ? instance->openUi() : nullptr;

        // As a host runs it: audio on a thread of its own, the window on
        // this one between runs. Each run of the plug-in itself is watched,
        // after a first one.
        const auto onTheAudioThread = [&] (const std::function<void()>& work)
        {
            std::thread (work).join();
            if (window != nullptr)
                window->idle (20);
        };
        onTheAudioThread ([&] { runPhrase (*instance); });

        std::optional<ScopedRealtimeWatch> watch;
        std::size_t allocations = 0;
        std::string seen;
        instance->aroundPluginRun = [&] (bool entering)
        {
            if (entering)
                return (void) watch.emplace (ScopedRealtimeWatch::Watching::allocations);
            watch->stop();
            allocations += watch->violations();
            if (watch->violations() > 0)
                seen += watch->report() + " ";
            watch.reset();
        };

        // Each parameter moved through its port, each mode through a
        // patch:Set, and a run longer than the plug-in prepared for.
        for (const auto& port : host.controlPorts())
        {
            if (! port.input || port.symbol == "freeWheeling" || port.symbol == "enabled")
                continue;
            for (const float value : { port.maximum, port.minimum })
            {
                instance->setControl (port.symbol, value);
                onTheAudioThread ([&] { runPhrase (*instance); });
            }
        }
        const float hard = 2.0f;
        for (const auto* mode : { ":compMode", ":playStyle", ":attackMode" })
        {
            instance->queuePatchSet (juce::String (MORAY_LV2_URI) + mode, LV2_ATOM__Float, &hard, sizeof (hard));
            onTheAudioThread ([&] { runPhrase (*instance); });
        }
        auto left = phrase(), right = phrase();
        onTheAudioThread ([&] { instance->run (left, right, 0, 20000); });

        EXPECT_EQ (allocations, 0u) << seen;
    }
}

TEST (HostLv2, RunsWithIntegerOptionsOfEitherWidth)
{
    // Audacity 3.2 passes the block lengths as 8-byte values typed atom:Int.
    Lv2Host host (bundle);
    ASSERT_EQ (host.pluginUri(), MORAY_LV2_URI);

    auto asLv2Says = host.instantiate ({});
    auto asAudacityPasses = host.instantiate ({ 48000.0, blockSize, true });
    ASSERT_TRUE (asLv2Says->isReady());
    ASSERT_TRUE (asAudacityPasses->isReady());

    const auto reference = runPhrase (*asLv2Says);
    EXPECT_EQ (runPhrase (*asAudacityPasses), reference);
    EXPECT_NE (reference, phrase()) << "the default settings compress the phrase";
}

TEST (HostLv2, ControlPortsSetTheParametersWhenTheyMoveAndLearnIsOnlyReported)
{
    Lv2Host host (bundle);
    auto instance = host.instantiate ({});
    ASSERT_TRUE (instance->isReady());
    const auto atDefaults = runPhrase (*instance);

    const std::pair<const char*, float> settings[] = {
        { "threshold", -35.0f }, { "ratio", 8.0f }, { "autoRelease", 0.0f }, { "release", 60.0f }, { "compMode", 2.0f }
    };
    for (const auto& [symbol, value] : settings)
        ASSERT_TRUE (instance->setControl (symbol, value)) << symbol;
    // No host control starts Learn: its port only reports it, and a
    // patch:Set of it changes nothing either.
    ASSERT_TRUE (instance->setControl ("learn", 1.0f));
    const float on = 1.0f;
    instance->queuePatchSet (MORAY_LV2_URI ":learn", LV2_ATOM__Float, &on, sizeof (on));

    const auto moved = runPhrase (*instance);
    const auto stored = instance->save();
    for (const auto& [symbol, value] : settings)
        EXPECT_FLOAT_EQ (storedValue (stored, symbol), value) << symbol;
    EXPECT_EQ (storedValue (stored, "learn"), 0.0);
    EXPECT_EQ (instance->control ("learn"), 0.0f);
    EXPECT_NE (moved, atDefaults);
}

TEST (HostLv2, ARestoredStateStandsBesideThePortValuesSavedWithIt)
{
    Lv2Host host (bundle);
    const auto presets = host.presets();

    juce::StringArray labels;
    for (const auto& preset : presets)
        labels.add (preset.label);
    labels.sort (false);
    ASSERT_EQ (labels, factoryNames());

    const auto expectPreset = [] (Lv2Host::Instance& instance, const FactoryPreset& preset, const char* how)
    {
        SCOPED_TRACE (how);
        const auto stored = instance.save();
        for (const auto& [id, value] : preset.parameterValues())
            EXPECT_NEAR (storedValue (stored, id), value, 0.05) << id;
    };

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.label);
        const auto* expected = findFactoryPreset (preset.label.toStdString());
        ASSERT_NE (expected, nullptr);

        // lilv sets the saved port values after the restore, Ardour before it.
        auto afterwards = host.instantiate ({});
        ASSERT_TRUE (afterwards->isReady());
        ASSERT_TRUE (afterwards->restorePreset (preset.uri));
        runPhrase (*afterwards);
        expectPreset (*afterwards, *expected, "port values set after the restore");

        auto before = host.instantiate ({});
        ASSERT_TRUE (before->isReady());
        ASSERT_TRUE (before->applyPresetPortValues (preset.uri));
        before->portValueFilter = [] (const juce::String&, float) { return std::nanf (""); };
        ASSERT_TRUE (before->restorePreset (preset.uri));
        runPhrase (*before);
        expectPreset (*before, *expected, "port values set before the restore");

        // A session saved before Moray had its ports left them at their
        // defaults: the state's settings stand.
        auto older = host.instantiate ({});
        ASSERT_TRUE (older->isReady());
        older->portValueFilter = [] (const juce::String&, float) { return std::nanf (""); };
        ASSERT_TRUE (older->restorePreset (preset.uri));
        runPhrase (*older);
        expectPreset (*older, *expected, "port values never set");

        // The ports act again once they move.
        older->setControl ("threshold", -40.0f);
        runPhrase (*older);
        EXPECT_EQ (storedValue (older->save(), "threshold"), -40.0);
    }
}

TEST (HostLv2, ARestoredStateStandsBesideControlsThatNoLongerShowIt)
{
    // The host set threshold -50; then Moray took other settings with its
    // window closed (here a restored state), so the host's control still
    // shows -50 when the session is saved with them.
    Lv2Host host (bundle);
    const auto session = lv2_state::sessionWithAStaleThreshold (host, [] (auto& instance) { runPhrase (instance); });
    ASSERT_NE (session, nullptr);
    const auto saved = session->save();
    ASSERT_NEAR (storedValue (saved, "threshold"), -19.4, 0.05);
    ASSERT_EQ (session->control ("threshold"), -50.0f);

    // Reopened, the host sets its control back after the restore (lilv) or
    // before it (Ardour): the restored settings stand.
    for (const bool portsFirst : { false, true })
    {
        SCOPED_TRACE (portsFirst ? "control set before the restore" : "control set after the restore");
        auto reopened = host.instantiate ({});
        ASSERT_TRUE (reopened->isReady());
        if (portsFirst)
            ASSERT_TRUE (reopened->setControl ("threshold", -50.0f));
        ASSERT_EQ (reopened->restore (saved), 0);
        if (! portsFirst)
            ASSERT_TRUE (reopened->setControl ("threshold", -50.0f));
        runPhrase (*reopened);
        EXPECT_NEAR (storedValue (reopened->save(), "threshold"), -19.4, 0.05);

        // The control acts again once the host moves it.
        ASSERT_TRUE (reopened->setControl ("threshold", -40.0f));
        runPhrase (*reopened);
        EXPECT_EQ (storedValue (reopened->save(), "threshold"), -40.0);
    }
}

TEST (HostLv2, APresetThroughTheHostsControlsIsThePresetThroughTheState)
{
    Lv2Host host (bundle);
    juce::MemoryBlock learned;
    ASSERT_TRUE (juce::File (MORAY_GOLDEN_DIR).getChildFile ("learned.state").loadFileAsData (learned));

    for (const bool withTake : { false, true })
    {
        for (const auto& preset : host.presets())
        {
            SCOPED_TRACE (preset.label + (withTake ? " after a Learn take" : ""));
            std::vector<float> sounds[2];
            std::map<juce::String, juce::MemoryBlock> states[2];

            for (const bool throughTheState : { false, true })
            {
                auto instance = host.instantiate ({});
                ASSERT_TRUE (instance->isReady());
                if (withTake)
                {
                    // A session reopened: its state, and the controls saved beside it.
                    ASSERT_EQ (instance->restoreBlock (learned), 0);
                    const auto reopened = instance->save();
                    for (const auto* id : { "threshold", "ratio", "attack", "release", "output", "autoMakeUp",
                                            "autoRelease", "compMode", "playStyle", "attackMode" })
                        instance->setControl (id, static_cast<float> (storedValue (reopened, id)));
                }
                runPhrase (*instance);

                // Audacity applies a preset to its controls; Ardour and jalv restore its state.
                ASSERT_TRUE (throughTheState ? instance->restorePreset (preset.uri)
                                             : instance->applyPresetPortValues (preset.uri));
                runPhrase (*instance);
                // Moray re-derives a mode change on its timer, 33 ms on.
                juce::Thread::sleep (200);
                sounds[throughTheState] = runPhrase (*instance);
                states[throughTheState] = instance->save();
            }

            for (const auto* id : { "threshold", "ratio", "attack", "release", "compMode", "playStyle", "attackMode" })
                EXPECT_EQ (storedValue (states[0], id), storedValue (states[1], id)) << id;
            EXPECT_EQ (sounds[0], sounds[1]);
        }
    }
}

TEST (HostLv2, EachPresetSoundsTheSameInBothFormats)
{
    Lv2Host host (bundle);

    for (const auto& preset : host.presets())
    {
        SCOPED_TRACE (preset.label);
        auto lv2 = host.instantiate ({});
        ASSERT_TRUE (lv2->isReady());
        ASSERT_TRUE (lv2->restorePreset (preset.uri));
        const auto fromLv2 = runPhrase (*lv2);

        juce::MemoryBlock data;
        ASSERT_TRUE (
            juce::File (MORAY_VST3_PRESET_DIR).getChildFile (preset.label + ".vstpreset").loadFileAsData (data));
        auto vst3 = hosted::load (48000.0, blockSize);
        ASSERT_NE (vst3, nullptr);
        ASSERT_TRUE (hosting::applyVstPreset (*vst3, data));

        const auto input = phrase();
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (size_t start = 0; start + blockSize <= input.size(); start += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input.data() + start, blockSize);
            vst3->processBlock (block, midi);
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (block.getSample (0, i), fromLv2[start + static_cast<size_t> (i)])
                    << "sample " << start + static_cast<size_t> (i);
        }
    }
}

TEST (HostLv2, DamagedStatesAndValuesThatAreNoNumbersChangeNothing)
{
    Lv2Host host (bundle);
    auto instance = host.instantiate ({});
    ASSERT_TRUE (instance->isReady());
    ASSERT_TRUE (instance->setControl ("threshold", -33.3f));
    runPhrase (*instance);
    const auto saved = instance->save();
    ASSERT_EQ (storedValue (saved, "threshold"), -33.3);

    // What a damaged project hands back as Moray's state.
    const juce::String atomString = LV2_ATOM__String, atomInt = LV2_ATOM__Int;
    const std::string notBase64 = "!!! not base 64 \xff\xfe", longText (1 << 20, 'A');
    const int program = 5000;
    const struct
    {
        const char* what;
        juce::String key, type;
        const void* data;
        size_t size;
        bool answeredAsDamaged; ///< else JUCE's wrapper takes it and leaves Moray as it was
    } states[] = {
        { "text that is not base 64", stateKey, atomString, notBase64.data(), notBase64.size(), true },
        { "a megabyte of one letter", stateKey, atomString, longText.data(), longText.size(), true },
        { "nothing at all", stateKey, atomString, "", 0, true },
        { "a number where text belongs", stateKey, atomInt, &program, sizeof (program), true },
        { "a program past the list", MORAY_LV2_URI ":Program", atomInt, &program, sizeof (program), false },
    };

    for (const auto& c : states)
    {
        SCOPED_TRACE (c.what);
        // JUCE's wrapper notes bytes that are not ASCII where it expects base 64.
        ExpectedWarnings notText ({ "JUCE Assertion failure in juce_String.cpp" });
        EXPECT_EQ (instance->restore (c.key, c.type, c.data, c.size) != 0, c.answeredAsDamaged);
        notText.finish();
        EXPECT_EQ (instance->save(), saved);
        EXPECT_TRUE (allFinite (runPhrase (*instance)));
    }

    // Values that are not numbers change nothing through a control port;
    // values out of range are clamped.
    const struct
    {
        float value;
        double stored;
    } values[] = {
        { std::nanf (""), -33.3 }, { INFINITY, -33.3 }, { -INFINITY, -33.3 }, { 1.0e30f, 0.0 }, { -100.0f, -60.0 },
    };
    for (const auto& c : values)
    {
        SCOPED_TRACE (c.value);
        ASSERT_TRUE (instance->setControl ("threshold", -33.3f));
        runPhrase (*instance);
        ASSERT_TRUE (instance->setControl ("threshold", c.value));
        EXPECT_TRUE (allFinite (runPhrase (*instance)));
        EXPECT_EQ (storedValue (instance->save(), "threshold"), c.stored);
    }
}

TEST (HostLv2, PatchSetValuesThatAreNoNumbersChangeNothing)
{
    Lv2Host host (bundle);
    auto instance = host.instantiate ({});
    ASSERT_TRUE (instance->isReady());
    const juce::String threshold = MORAY_LV2_URI ":threshold";

    const float nan = std::nanf (""), inf = INFINITY, minusInf = -INFINITY, huge = 1.0e30f;
    const double below = -100.0, farBeyondAFloat = 1.0e300, nanDouble = std::nan ("");
    const int32_t wholeNumber = -45;
    const char text[] = "-40";
    const struct
    {
        const char* what;
        juce::String type;
        const void* body;
        uint32_t size;
        double stored; ///< the instance starts at -20.0
    } cases[] = {
        { "NaN", LV2_ATOM__Float, &nan, sizeof (nan), -20.0 },
        { "infinity", LV2_ATOM__Float, &inf, sizeof (inf), -20.0 },
        { "far above the range", LV2_ATOM__Float, &huge, sizeof (huge), 0.0 },
        { "minus infinity", LV2_ATOM__Float, &minusInf, sizeof (minusInf), -20.0 },
        { "a double below the range", LV2_ATOM__Double, &below, sizeof (below), -60.0 },
        { "a double far beyond any float", LV2_ATOM__Double, &farBeyondAFloat, sizeof (farBeyondAFloat), 0.0 },
        { "a double that is no number", LV2_ATOM__Double, &nanDouble, sizeof (nanDouble), -20.0 },
        { "a whole number", LV2_ATOM__Int, &wholeNumber, sizeof (wholeNumber), -45.0 },
        { "text", LV2_ATOM__String, text, sizeof (text), -20.0 },
        { "an integer of the wrong size", LV2_ATOM__Int, &below, sizeof (below), -20.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto fresh = host.instantiate ({});
        ASSERT_TRUE (fresh->isReady());
        ExpectedWarnings notUnderstood ({ "JUCE Assertion failure" });
        fresh->queuePatchSet (threshold, c.type, c.body, c.size);
        EXPECT_TRUE (allFinite (runPhrase (*fresh)));
        notUnderstood.finish();
        EXPECT_EQ (storedValue (fresh->save(), "threshold"), c.stored);
    }
}

TEST (HostLv2, TheWindowWritesWhatMorayChangesToTheHostsControls)
{
    Lv2Host host (bundle);
    auto instance = host.instantiate ({});
    ASSERT_TRUE (instance->isReady());
    auto ui = instance->openUi();
    ASSERT_TRUE (ui->isOpen());
    runPhrase (*instance);
    ui->idle (200);
    EXPECT_TRUE (ui->writes().empty()) << "the host's controls already show Moray's values";

    const auto restore = [&] (const char* golden)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE (juce::File (MORAY_GOLDEN_DIR).getChildFile (golden).loadFileAsData (block));
        EXPECT_EQ (instance->restoreBlock (block), 0);
    };
    const auto expectControlsShowMoray = [&]
    {
        const auto stored = instance->save();
        for (const auto* id : { "threshold", "ratio", "attack", "release", "output", "autoMakeUp", "autoRelease",
                                "compMode", "playStyle", "attackMode" })
            EXPECT_NEAR (instance->control (id), storedValue (stored, id), 0.05) << id;
    };

    // A restored state reaches the controls, and stays when the host runs them.
    restore ("hard-pick-slow.state");
    runPhrase (*instance);
    ui->idle (200);
    EXPECT_FALSE (ui->writes().empty());
    expectControlsShowMoray();
    const auto restored = instance->save();
    runPhrase (*instance);
    EXPECT_EQ (instance->save().at (stateKey), restored.at (stateKey));

    // A state saved with Learn on starts a take; its proposals reach the
    // controls, each as one gesture.
    restore ("manual-learn-on.state");
    bass::Phrase spec;
    spec.seconds = 10.0;
    spec.peak = 0.7f;
    const auto take = bass::render (spec);
    std::vector<float> takeLeft (take), takeRight (take);
    for (int start = 0; start + blockSize <= static_cast<int> (take.size()); start += blockSize)
    {
        instance->run (takeLeft, takeRight, start, blockSize);
        if (start % (50 * blockSize) == 0)
            ui->idle (10);
    }
    ui->idle (300);
    runPhrase (*instance);
    ui->idle (100);

    const auto learned = instance->save();
    EXPECT_EQ (storedValue (learned, "learn"), 0.0) << "the take ended";
    EXPECT_NE (storedValue (learned, "threshold"), storedValue (restored, "threshold"));
    expectControlsShowMoray();
    for (const auto* id : { "threshold", "ratio", "attack", "release" })
        EXPECT_TRUE (ui->touches().contains (juce::String ("+") + id)
                     && ui->touches().contains (juce::String ("-") + id))
            << id << ": " << ui->touches().joinIntoString (" ");
}

TEST (HostLv2, TheWindowShowsTheAutoStateFromTheFirstPaint)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String()) << "run under xvfb-run";
    Lv2Host host (bundle);
    using editor_pixels::litPixels;

    for (const bool autoRelease : { true, false })
    {
        SCOPED_TRACE (autoRelease ? "AUTO release on" : "AUTO release off");
        auto instance = host.instantiate ({});
        ASSERT_TRUE (instance->isReady());
        ASSERT_TRUE (instance->setControl ("autoRelease", autoRelease ? 1.0f : 0.0f));
        runPhrase (*instance);

        auto ui = instance->openUi();
        ASSERT_TRUE (ui->isOpen());
        const auto first = editor_pixels::firstPaint ([&] { return ui->capture(); }, [&] (int ms) { ui->idle (ms); });
        ASSERT_TRUE (first.isValid()) << "the window never showed the editor";
        ui->idle (500);

        for (const auto& shown : { first, ui->capture() })
        {

            if (autoRelease)
                EXPECT_EQ (litPixels (shown, editor_pixels::releaseKnob), 0);
            else
                EXPECT_GT (litPixels (shown, editor_pixels::releaseKnob), 30);
            EXPECT_EQ (litPixels (shown, editor_pixels::outputKnob), 0) << "AUTO make-up is on";
        }
    }
}

TEST (HostLv2, OpeningOrClosingTheWindowWritesOnlyWhatTheHostDoesNotHold)
{
    Lv2Host host (bundle);
    juce::MemoryBlock block;
    ASSERT_TRUE (juce::File (MORAY_GOLDEN_DIR).getChildFile ("hard-pick-slow.state").loadFileAsData (block));
    const juce::StringArray ids { "threshold",  "ratio",       "attack",   "release",   "output",
                                  "autoMakeUp", "autoRelease", "compMode", "playStyle", "attackMode" };

    // A host reopening a session restores the state and sets its controls to
    // the values saved with it, and may open the window before it runs the
    // plug-in (Qtractor with its engine stopped); the window is told the
    // controls' values as it opens. Then the same with the threshold's
    // control left at another value: that one alone is written.
    for (const bool thresholdStale : { false, true })
    {
        SCOPED_TRACE (thresholdStale ? "the threshold's control stale" : "every control shows Moray");
        auto instance = host.instantiate ({});
        ASSERT_TRUE (instance->isReady());
        ASSERT_EQ (instance->restoreBlock (block), 0);
        const auto restored = instance->save();
        for (const auto& id : ids)
            ASSERT_TRUE (instance->setControl (id, static_cast<float> (storedValue (restored, id))));
        if (thresholdStale)
            ASSERT_TRUE (instance->setControl ("threshold", -50.0f));

        auto ui = instance->openUi();
        ASSERT_TRUE (ui->isOpen());
        ui->idle (300);
        ui.reset();

        const auto& written = instance->writesFromWindows();
        if (thresholdStale)
        {
            ASSERT_EQ (written.size(), 1u);
            EXPECT_EQ (written[0].first, "threshold");
            EXPECT_NEAR (written[0].second, storedValue (restored, "threshold"), 0.05);
        }
        else
        {
            EXPECT_TRUE (written.empty()) << written.size() << " writes, the first to " << written[0].first;
        }
    }
}

TEST (HostLv2, AnInstanceActivatedAgainStartsAfreshAndKeepsItsSettings)
{
    Lv2Host host (bundle);
    auto fresh = host.instantiate ({});
    auto restarted = host.instantiate ({});
    ASSERT_TRUE (fresh->isReady() && restarted->isReady());
    for (auto* instance : { fresh.get(), restarted.get() })
        ASSERT_TRUE (instance->setControl ("threshold", -36.0f));

    // The restarted one has heard a phrase before; LV2 asks that it start as if it had not.
    runPhrase (*restarted);
    restarted->restart();

    auto fromFresh = phrase(), fromRestarted = phrase(), right = phrase();
    fresh->run (fromFresh, right, 0, blockSize);
    right = phrase();
    restarted->run (fromRestarted, right, 0, blockSize);
    fromFresh.resize (blockSize);
    fromRestarted.resize (blockSize);
    EXPECT_EQ (fromRestarted, fromFresh);
    EXPECT_EQ (storedValue (restarted->save(), "threshold"), -36.0);
}

TEST (HostLv2, AnInstanceHasOneWindowAtATime)
{
    Lv2Host host (bundle);
    auto instance = host.instantiate ({});
    ASSERT_TRUE (instance->isReady());
    auto first = instance->openUi();
    ASSERT_TRUE (first->isOpen());

    // A second window would share the first's editor, and both would end it.
    EXPECT_FALSE (instance->openUi()->isOpen());
    const auto shown = editor_pixels::firstPaint ([&] { return first->capture(); }, [&] (int ms) { first->idle (ms); });
    EXPECT_TRUE (shown.isValid()) << "the first window still shows the editor";
    first.reset();
    EXPECT_TRUE (instance->openUi()->isOpen()) << "once the first is closed, another opens";
}
