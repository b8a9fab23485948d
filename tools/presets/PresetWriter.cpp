// Writes Moray's factory presets as the plug-in's own saved states, in the
// VST3 preset format (Moray.lv2's presets come with its description, from
// formats/lv2):
//   moray_preset_writer --vst3 DIR     DIR/NAME.vstpreset for each preset

#include "Vst3PresetFile.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PresetState.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
struct WriteError
{
    juce::String message;
};

/** The preset's state block, as the plug-in saves it. */
juce::MemoryBlock presetState (const FactoryPreset& preset)
{
    if (auto state = factoryPresetState (preset))
        return *state;

    throw WriteError { juce::String (preset.name) + " holds a setting Moray's parameters cannot take" };
}

void writeBinary (const juce::File& file, const juce::MemoryBlock& data)
{
    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithData (data.getData(), data.getSize())
        || ! temporary.overwriteTargetFileWithTemporary())
        throw WriteError { "could not write " + file.getFullPathName() };
}

//==============================================================================
// VST3: one .vstpreset file per factory preset, holding the plug-in's own
// block as the component's state, which the component's setState takes as it is.

void writeVst3 (const juce::File& folder)
{
    // Only this build's presets: none left over from an older set.
    folder.deleteRecursively();

    if (! folder.createDirectory())
        throw WriteError { "could not create " + folder.getFullPathName() };

    for (const auto& preset : factoryPresets())
    {
        const auto file = vstPresetFile (presetState (preset));
        if (file.isEmpty())
            throw WriteError { "the VST3 SDK could not write " + juce::String (preset.name) };
        writeBinary (folder.getChildFile (juce::String (preset.name) + ".vstpreset"), file);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 || juce::String (argv[1]) != "--vst3")
    {
        std::cerr << "usage: moray_preset_writer --vst3 DIR\n";
        return 2;
    }

    // The processor runs a timer and a parameter tree, as in a host.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));

    try
    {
        writeVst3 (target);
    }
    catch (const WriteError& error)
    {
        std::cerr << "moray_preset_writer: " << error.message << "\n";
        return 1;
    }

    return 0;
}
