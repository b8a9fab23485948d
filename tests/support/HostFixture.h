#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loads the built Moray.vst3 through JUCE's VST3 hosting, as a DAW would. */
namespace hosted
{
/** The bundle the build produced. */
juce::File bundle();

/** The description the VST3 format reads from the bundle; fails the test if
    there is not exactly one plug-in in it.
*/
juce::PluginDescription describe();

/** A new instance, prepared with the given layout, rate and block size. */
std::unique_ptr<juce::AudioPluginInstance> load (const juce::AudioProcessor::BusesLayout& layout,
                                                 double sampleRate = 48000.0, int blockSize = 512);

/** A new instance with the default stereo layout. */
std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512);

juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out);

/** The hosted parameter whose name is given, or nullptr. */
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name);
} // namespace hosted
