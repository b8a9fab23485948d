#pragma once

#include "host/PluginLoader.h"

#include <memory>

/** The built Moray.vst3, loaded through JUCE's VST3 hosting as a DAW would;
    a load that fails fails the test.
*/
namespace hosted
{
using hosting::layout;
using hosting::parameterNamed;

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
} // namespace hosted
