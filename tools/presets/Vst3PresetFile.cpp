/*
 * Turns a raw component state into preset file bytes by running the SDK's writer between two
 * in-memory streams, so nothing touches the disk.
 */
#include "Vst3PresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The SDK's sources, as JUCE's VST3 hosting compiles them.
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <cstring>

juce::MemoryBlock vstPresetFile (const juce::MemoryBlock& componentState)
{
    const auto id =
        juce::VST3ClientExtensions::convertJucePluginId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode);
    Steinberg::TUID tuid;
    // The copy below is bytewise, so a size mismatch must stop the build.
    static_assert (sizeof (tuid) == sizeof (id));
    std::memcpy (tuid, id.data(), sizeof (tuid));

    // This stream borrows the state's memory, and its constructor wants a mutable pointer, though
    // saving only reads from it.
    Steinberg::MemoryStream component (const_cast<void*> (componentState.getData()),
                                       static_cast<Steinberg::TSize> (componentState.getSize()));
    Steinberg::MemoryStream file;

    if (! Steinberg::Vst::PresetFile::savePreset (&file, Steinberg::FUID::fromTUID (tuid), &component))
        return {};

    return { file.getData(), static_cast<size_t> (file.getSize()) };
}
