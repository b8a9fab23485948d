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
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());

    EXPECT_EQ (found.size(), 1) << "plug-ins found in " << bundle().getFullPathName();
    return found.isEmpty() ? juce::PluginDescription {} : *found[0];
}

juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout result;
    result.inputBuses.add (in);
    result.outputBuses.add (out);
    return result;
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::AudioProcessor::BusesLayout& busesLayout,
                                                 double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describe(), sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        ADD_FAILURE() << "could not load " << bundle().getFullPathName() << ": " << error;
        return nullptr;
    }

    if (! instance->setBusesLayout (busesLayout))
    {
        ADD_FAILURE() << "layout refused";
        return nullptr;
    }

    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate, int blockSize)
{
    return load (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()), sampleRate, blockSize);
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}
} // namespace hosted
