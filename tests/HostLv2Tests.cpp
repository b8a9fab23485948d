// Moray.lv2 as LV2 hosts read and run it: lilv's own tools (Debian's
// lilv-utils) for what the bundle declares, and lilv's library driving the
// plug-in through the LV2 interfaces (tests/support/Lv2Host.h), as Audacity,
// Ardour and jalv do. lilv's lv2apply and lv2bench cannot run it: they
// provide neither the options feature nor atom ports, which JUCE's LV2
// plug-ins require.

#include "host/BassSignal.h"
#include "host/Subprocess.h"
#include "plugin/FactoryPresets.h"
#include "support/HostFixture.h"
#include "support/Lv2Host.h"

#include <gtest/gtest.h>

namespace
{
const juce::File bundle (MORAY_LV2_BUNDLE);

/** lilv's tools with the built bundle and the LV2 core vocabulary (Debian's
    lv2-dev, which names the plug-in classes) on their path, and nothing
    else: an installed Moray would shadow the bundle under test.
*/
Subprocess lilv (const juce::StringArray& command)
{
    const auto path = juce::File::createTempFile ("lv2path");
    path.createDirectory();
    bundle.createSymbolicLink (path.getChildFile ("Moray.lv2"), true);
    juce::File ("/usr/lib/lv2/core.lv2").createSymbolicLink (path.getChildFile ("core.lv2"), true);
    auto result = Subprocess::run (command, { "LV2_PATH=" + path.getFullPathName() }, 60000);
    path.deleteRecursively();
    return result;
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

    // What JUCE's LV2 plug-ins need from a host, stated so hosts can refuse early.
    for (const auto* feature : { "buf-size#boundedBlockLength", "options#options", "urid#map" })
        EXPECT_TRUE (text.contains (juce::String ("http://lv2plug.in/ns/ext/") + feature)) << feature;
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

TEST (HostLv2, ControlPortsSetTheParametersWhenTheyMove)
{
    Lv2Host host (bundle);
    auto instance = host.instantiate ({});
    ASSERT_TRUE (instance->isReady());

    // A host that drives the properties and leaves the ports alone changes nothing through them.
    std::map<juce::String, float> reported;
    const auto atDefaults = runPhrase (*instance, &reported);
    for (const auto& [id, value] : reported)
        ADD_FAILURE() << id << " reported as " << value;

    const std::pair<const char*, float> settings[] = {
        { "threshold", -35.0f }, { "ratio", 8.0f }, { "autoRelease", 0.0f }, { "release", 60.0f }, { "compMode", 2.0f }
    };
    for (const auto& [symbol, value] : settings)
        ASSERT_TRUE (instance->setControl (symbol, value)) << symbol;

    const auto moved = runPhrase (*instance, &reported);
    for (const auto& [symbol, value] : settings)
        EXPECT_FLOAT_EQ (reported[symbol], value) << symbol;
    EXPECT_NE (moved, atDefaults);

    // The same values again are no news.
    reported.clear();
    runPhrase (*instance, &reported);
    EXPECT_TRUE (reported.empty());
}

TEST (HostLv2, PresetsRestoreTheirSettingsOverOlderPortValues)
{
    Lv2Host host (bundle);
    const auto presets = host.presets();

    juce::StringArray labels;
    for (const auto& preset : presets)
        labels.add (preset.label);
    labels.sort (false);
    ASSERT_EQ (labels, factoryNames());

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.label);
        const auto* expected = findFactoryPreset (preset.label.toStdString());
        ASSERT_NE (expected, nullptr);

        auto instance = host.instantiate ({});
        ASSERT_TRUE (instance->isReady());
        std::map<juce::String, float> defaults;
        for (const auto& [id, value] : expected->parameterValues())
            defaults[id] = instance->control (id);

        // A host may set port values older than the state beside it: the state wins.
        instance->portValueFilter = [] (const juce::String& symbol, float value)
        { return symbol == "threshold" ? -45.0f : value; };
        ASSERT_TRUE (instance->restorePreset (preset.uri));

        std::map<juce::String, float> reported;
        runPhrase (*instance, &reported);

        // The plug-in reports each parameter the preset moved from its default.
        for (const auto& [id, value] : expected->parameterValues())
        {
            const auto it = reported.find (id);
            EXPECT_NEAR (it != reported.end() ? it->second : defaults[id], value, 1.0e-3f) << id;
        }
        EXPECT_EQ (reported.count ("threshold"), 1u);

        // The ports still act once they move again.
        instance->setControl ("threshold", -40.0f);
        reported.clear();
        runPhrase (*instance, &reported);
        EXPECT_FLOAT_EQ (reported["threshold"], -40.0f);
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
