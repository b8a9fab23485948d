#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loading plug-ins the way a DAW does, through JUCE's plug-in hosting: the
    bundle's own module, with its own copy of JUCE, reached only through the
    plug-in format's calls.
*/
namespace hosting
{
/** How to load and prepare an instance. */
struct LoadOptions
{
    juce::AudioProcessor::BusesLayout layout; ///< empty: keep the plug-in's default layout
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool realtime = true;        ///< false for offline rendering, as a host's bounce is
    bool enableAllBuses = false; ///< also side-chain and other optional buses
};

/** An instance, or the reason there is none. */
struct LoadResult
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

/** The plug-ins the format finds in a file or bundle. */
juce::OwnedArray<juce::PluginDescription> describe (juce::AudioPluginFormat& format, const juce::File& file);

/** Loads the first plug-in in the file, sets its layout and prepares it. */
LoadResult load (juce::AudioPluginFormat& format, const juce::File& file, const LoadOptions& options);

/** The same for a VST3 bundle, such as Moray.vst3. */
LoadResult loadVst3 (const juce::File& bundle, const LoadOptions& options);

/** The parameter a plug-in built with JUCE declares with this identifier, as
    hosts know it: a VST3's by the number JUCE's VST3 wrapper derives from the
    identifier (the number hosts store in projects), an LV2's by its port
    symbol. nullptr if it has none.
*/
juce::AudioProcessorParameter* parameterWithId (juce::AudioProcessor& processor, const juce::String& id);

/** One input and one output bus. */
juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out);

/** Mono in and out for one channel, stereo for two. */
juce::AudioProcessor::BusesLayout layoutForChannels (int channels);

/** Sets a hosted VST3's state from the contents of a .vstpreset file, as a
    host's preset browser does. False if the plug-in is no VST3 or refuses it.
*/
bool applyVstPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& presetFile);

/** Hands a hosted VST3's component the bytes a host keeps for it with a
    project, as the host does on reopening it. False if the plug-in is no
    VST3 or answers that the state is damaged; it then keeps what it had.
*/
bool restoreComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& componentState);

/** Stops and restarts a hosted VST3's processing, as a host does when it
    stops the transport: the plug-in starts afresh from silence, its
    settings and its set-up kept. False if the plug-in is no VST3.
*/
bool restartProcessing (juce::AudioPluginInstance& plugin);

/** What the parameter shows for a plain value of the plug-in's (a number in
    its unit, a choice's index, 0 or 1 for a switch): its own text for it.
*/
juce::String textFor (const juce::AudioProcessorParameter& parameter, float plainValue);

/** The parameter whose full name is given, or nullptr. */
juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name);
} // namespace hosting
