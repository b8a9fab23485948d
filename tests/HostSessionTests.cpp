// The built bundle in a host session: audio in and out, and a project saved
// in one instance and reopened in another.

#include "support/HostFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The parameter's own text parser turns the display text into the normalised value. An unknown
// name ends only this helper: the failure is recorded and the calling test runs on.
void setPlain (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
{
    auto* parameter = hosted::parameterNamed (plugin, name);
    ASSERT_NE (parameter, nullptr) << name;
    parameter->setValueNotifyingHost (parameter->getValueForText (text));
}
} // namespace

TEST (HostSession, KnownSignalGivesTheExpectedSamples)
{
    auto plugin = hosted::load (48000.0, 480);
    ASSERT_NE (plugin, nullptr);

    // Defaults: -20 dB, 4:1, 10 ms attack, automatic make-up of 3.6 dB. A
    // constant 0.5 settles at 0.5 * (0.5 / 0.1)^(1/4 - 1), plus the make-up.
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    // 100 blocks of 480 samples are one second at 48 kHz, a hundred times the 10 ms attack, so the
    // last block holds the settled level.
    for (int block = 0; block < 100; ++block)
    {
        // Processing overwrites the buffer in place, so the input is written again for each block.
        // Opposite signs show that both channels get equal gain and keep their polarity.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), c == 0 ? 0.5f : -0.5f, 480);
        plugin->processBlock (buffer, midi);
    }

    // 0.5 * 0.2991 * 1.5136 gives about 0.2263.
    const float expected = 0.5f * std::pow (5.0f, -0.75f) * std::pow (10.0f, 3.6f / 20.0f);
    for (int i = 0; i < 480; i += 47)
    {
        EXPECT_NEAR (buffer.getSample (0, i), expected, 1e-5f);
        EXPECT_NEAR (buffer.getSample (1, i), -expected, 1e-5f);
    }
}

TEST (HostSession, ProjectRoundTripIncludingBypass)
{
    auto original = hosted::load();
    ASSERT_NE (original, nullptr);

    setPlain (*original, "Threshold", "-31.4");
    setPlain (*original, "Ratio", "6.5");
    setPlain (*original, "Release", "432");
    setPlain (*original, "Auto Release", "Off");
    setPlain (*original, "Play Style", "SLAP");
    setPlain (*original, "Attack Mode", "SLOW");
    original->getBypassParameter()->setValueNotifyingHost (1.0f);

    // Let parameter changes reach the processor, as the host's next block would.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    original->processBlock (buffer, midi);

    juce::MemoryBlock project;
    original->getStateInformation (project);

    auto reopened = hosted::load();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (project.getData(), static_cast<int> (project.getSize()));

    const auto& a = original->getParameters();
    const auto& b = reopened->getParameters();
    // The loop below indexes both lists with one counter, so a difference in size has to stop the
    // test first.
    ASSERT_EQ (a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        EXPECT_EQ (b[i]->getCurrentValueAsText(), a[i]->getCurrentValueAsText()) << a[i]->getName (100);

    // Fixed values are needed as well: had the settings never taken effect, both instances would
    // show matching defaults and the loop above would still pass.
    EXPECT_EQ (hosted::parameterNamed (*reopened, "Threshold")->getCurrentValueAsText(), "-31.4");
    EXPECT_EQ (hosted::parameterNamed (*reopened, "Play Style")->getCurrentValueAsText(), "SLAP");
    EXPECT_EQ (reopened->getBypassParameter()->getValue(), 1.0f);
}
