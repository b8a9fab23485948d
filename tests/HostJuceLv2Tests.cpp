// The built Moray.lv2 in JUCE's own LV2 hosting (juce::LV2PluginFormat), as
// DAWs built on JUCE load LV2 plug-ins: each of Moray's parameters is one host
// parameter, the host sets them through their ports, and what a restore or a
// Learn take sets stands.

#include "host/BassSignal.h"
#include "host/PluginLoader.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <cmath>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::unique_ptr<juce::AudioPluginInstance> loadLv2()
{
    // JUCE's LV2 hosting loads every bundle in ~/.lv2 and the system's
    // folders first and keeps the first copy of a plug-in it meets: the test's
    // home holds the bundle under test, so that is the one asked for.
    juce::LV2PluginFormat format;
    auto loaded =
        hosting::load (format, test_home::lv2Bundle(), { hosting::layoutForChannels (2), sampleRate, blockSize });
    EXPECT_NE (loaded.instance, nullptr) << loaded.error;
    return std::move (loaded.instance);
}

/** The host's parameter of that name, as a plain value of Moray's. */
float plainValue (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    auto* parameter = hosting::parameterNamed (plugin, name);
    EXPECT_NE (parameter, nullptr) << name;
    return parameter != nullptr ? parameter->getCurrentValueAsText().getFloatValue() : std::nanf ("");
}

/** A second of a bass phrase through the plug-in, in the host's blocks; the left output. */
std::vector<float> play (juce::AudioPluginInstance& plugin)
{
    bass::Phrase spec;
    spec.seconds = 1.0;
    spec.peak = 0.7f;
    const auto phrase = bass::render (spec);
    std::vector<float> out;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + blockSize <= phrase.size(); start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, phrase.data() + start, blockSize);
        plugin.processBlock (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
    }
    return out;
}
/** Where the base 64 of Moray's block sits in the host's saved state (Turtle text). */
juce::Range<int> stateStringIn (const juce::String& turtle)
{
    const auto open = turtle.indexOf (turtle.indexOf ("StateString"), "\"");
    const auto close = open < 0 ? -1 : turtle.indexOf (open + 1, "\"");
    return close < 0 ? juce::Range<int>() : juce::Range<int> (open + 1, close);
}

/** Moray's own threshold, as its saved block in the host's state holds it. */
double savedThreshold (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock saved, block;
    plugin.getStateInformation (saved);
    const auto turtle = saved.toString();
    const auto range = stateStringIn (turtle);
    if (range.isEmpty() || ! block.fromBase64Encoding (turtle.substring (range.getStart(), range.getEnd())))
        return std::nan ("");

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (xml == nullptr)
        return std::nan ("");

    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "threshold")
            return param->getDoubleAttribute ("value");
    return std::nan ("");
}
} // namespace

TEST (HostJuceLv2, EachParameterIsOneHostParameterWithMoraysValue)
{
    auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);

    juce::StringArray names;
    for (auto* parameter : plugin->getParameters())
        names.add (parameter->getName (100));

    // Moray's ten controls once each (Learn is reported, never set), and the
    // LV2 enable switch JUCE's hosting offers as its bypass.
    for (const auto* name : { "Threshold", "Ratio", "Attack", "Release", "Output", "Auto MakeUp", "Auto Release",
                              "Comp Mode", "Play Style", "Attack Mode" })
        EXPECT_EQ (std::count (names.begin(), names.end(), juce::String (name)), 1)
            << name << " in " << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("Threshold")) << names.joinIntoString (", ");
    EXPECT_FALSE (names.contains ("Learn")) << names.joinIntoString (", ");
    EXPECT_LE (names.size(), 11) << names.joinIntoString (", ");
    EXPECT_FLOAT_EQ (plainValue (*plugin, "Threshold"), -20.0f);
    EXPECT_FLOAT_EQ (plainValue (*plugin, "Ratio"), 4.0f);
}

TEST (HostJuceLv2, TheHostsChangesReachTheAudioAndARestoredStateStands)
{
    auto defaults = loadLv2();
    ASSERT_NE (defaults, nullptr);
    const auto atDefaults = play (*defaults);

    // The host sets threshold: the audio follows, and the value stays.
    auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);
    auto* threshold = hosting::parameterNamed (*plugin, "Threshold");
    ASSERT_NE (threshold, nullptr);
    threshold->setValueNotifyingHost (threshold->getValueForText ("-33.3"));
    const auto set = play (*plugin);
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    EXPECT_NE (set, atDefaults);
    EXPECT_FLOAT_EQ (plainValue (*plugin, "Threshold"), -33.3f);

    // Saved and restored into a fresh instance, it shows and sounds the same,
    // block after block.
    auto reopened = loadLv2();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_FLOAT_EQ (plainValue (*reopened, "Threshold"), -33.3f);
    EXPECT_EQ (play (*reopened), set);
    EXPECT_FLOAT_EQ (plainValue (*reopened, "Threshold"), -33.3f);
}

TEST (HostJuceLv2, ALearnTakesProposalsStand)
{
    auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);

    // The host's state with Moray's block saved while Learn was on: restored,
    // it starts a take.
    juce::MemoryBlock saved, learnOn;
    plugin->getStateInformation (saved);
    ASSERT_TRUE (juce::File (MORAY_GOLDEN_DIR).getChildFile ("manual-learn-on.state").loadFileAsData (learnOn));
    auto turtle = saved.toString();
    const auto range = stateStringIn (turtle);
    ASSERT_FALSE (range.isEmpty()) << turtle;
    turtle = turtle.replaceSection (range.getStart(), range.getLength(), learnOn.toBase64Encoding());
    plugin->setStateInformation (turtle.toRawUTF8(), static_cast<int> (turtle.getNumBytesAsUTF8()));
    const auto restored = savedThreshold (*plugin);
    ASSERT_FALSE (std::isnan (restored));

    // Ten seconds of playing: Moray's timer proposes once its eight are counted.
    for (int second = 0; second < 10; ++second)
        play (*plugin);
    juce::Thread::sleep (300);
    play (*plugin);
    const auto proposed = savedThreshold (*plugin);
    EXPECT_NE (proposed, restored);

    // The host's controls never moved, so the proposal stands, and the
    // session reopens with it.
    for (int second = 0; second < 2; ++second)
        play (*plugin);
    EXPECT_EQ (savedThreshold (*plugin), proposed);

    juce::MemoryBlock session;
    plugin->getStateInformation (session);
    auto reopened = loadLv2();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (session.getData(), static_cast<int> (session.getSize()));
    play (*reopened);
    EXPECT_EQ (savedThreshold (*reopened), proposed);
}
