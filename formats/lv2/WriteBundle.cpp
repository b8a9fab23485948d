// Writes Moray.lv2's description beside its binary; the build runs it after
// linking the plug-in:
//   moray_lv2_bundle BUNDLE   manifest.ttl, dsp.ttl, ui.ttl and presets.ttl in BUNDLE

#include "formats/lv2/Lv2Ttl.h"
#include "plugin/PresetState.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
struct WriteError
{
    juce::String message;
};

void replaceFile (const juce::File& file, const std::string& text)
{
    if (! file.replaceWithText (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())), false, false,
                                "\n"))
        throw WriteError { "could not write " + file.getFullPathName() };
}

/** The preset's state as the plug-in saves it, in the base 64 the LV2 state holds. */
std::string stateText (const FactoryPreset& preset)
{
    if (const auto state = factoryPresetState (preset))
        return state->toBase64Encoding().toStdString();

    throw WriteError { juce::String (preset.name) + " holds a setting Moray's parameters cannot take" };
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: moray_lv2_bundle BUNDLE\n";
        return 2;
    }

    // The processor that saves the presets' states runs a parameter tree, as in a host.
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    try
    {
        if (! bundle.isDirectory())
            throw WriteError { bundle.getFullPathName() + " is not the plug-in's folder" };

        replaceFile (bundle.getChildFile ("manifest.ttl"), lv2_ttl::manifest());
        replaceFile (bundle.getChildFile ("dsp.ttl"),
                     lv2_ttl::plugin ({ MORAY_VERSION_MAJOR, MORAY_VERSION_MINOR, MORAY_VERSION_MICRO }));
        replaceFile (bundle.getChildFile ("ui.ttl"), lv2_ttl::window());
        replaceFile (bundle.getChildFile ("presets.ttl"), lv2_ttl::presets (stateText));
    }
    catch (const WriteError& error)
    {
        std::cerr << "moray_lv2_bundle: " << error.message << "\n";
        return 1;
    }

    return 0;
}
