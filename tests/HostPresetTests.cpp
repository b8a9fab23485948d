// The VST3's factory presets, as hosts load them: each .vstpreset through
// JUCE's VST3 hosting into the built bundle.

#include "plugin/FactoryPresets.h"
#include "support/HostFixture.h"

#include <gtest/gtest.h>

namespace
{
/** The hosted parameter a preset value is for: "autoMakeUp" is "Auto MakeUp". */
juce::AudioProcessorParameter* parameterFor (juce::AudioProcessor& plugin, const juce::String& id)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100).removeCharacters (" ").equalsIgnoreCase (id))
            return parameter;
    return nullptr;
}

} // namespace

TEST (HostPresets, EachVstPresetLoadsItsSettingsIntoTheBundle)
{
    const juce::File folder (MORAY_VST3_PRESET_DIR);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset").size(),
               static_cast<int> (factoryPresets().size()));

    for (const auto& preset : factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        juce::MemoryBlock data;
        ASSERT_TRUE (folder.getChildFile (juce::String (preset.name) + ".vstpreset").loadFileAsData (data));

        auto plugin = hosted::load();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (hosting::applyVstPreset (*plugin, data));

        for (const auto& [id, value] : preset.parameterValues())
        {
            auto* parameter = parameterFor (*plugin, id);
            ASSERT_NE (parameter, nullptr) << id;
            EXPECT_EQ (parameter->getCurrentValueAsText(), hosting::textFor (*parameter, value)) << id;
        }
    }
}
