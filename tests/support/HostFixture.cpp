/*
 * Binds the generic hosting helpers to the one built bundle and turns their failures into test
 * failures.
 */
#include "support/HostFixture.h"

#include <gtest/gtest.h>

namespace hosted
{
juce::File bundle()
{
    return juce::File (MORAY_VST3_BUNDLE);
}

juce::PluginDescription describe()
{
    juce::VST3PluginFormat format;
    const auto found = hosting::describe (format, bundle());

    // Does not stop the test: with none found the caller gets an empty description, with several
    // the first.
    EXPECT_EQ (found.size(), 1) << "plug-ins found in " << bundle().getFullPathName();
    return found.isEmpty() ? juce::PluginDescription {} : *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::AudioProcessor::BusesLayout& busesLayout,
                                                 double sampleRate, int blockSize)
{
    auto loaded = hosting::loadVst3 (bundle(), { busesLayout, sampleRate, blockSize });

    // The failure is recorded but null is still returned, so callers must check before using the
    // instance.
    if (loaded.instance == nullptr)
        ADD_FAILURE() << loaded.error;

    return std::move (loaded.instance);
}

std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate, int blockSize)
{
    return load (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()), sampleRate, blockSize);
}
} // namespace hosted
