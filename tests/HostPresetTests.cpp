// The VST3's factory presets, as hosts load them: each .vstpreset through
// JUCE's VST3 hosting into the built bundle.

#include "plugin/FactoryPresets.h"
#include "plugin/ParameterIds.h"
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

/** What the plug-in should show for the preset's value. */
juce::String expectedText (const juce::String& id, float value)
{
    if (id == "compMode")
        return ParameterChoices::compMode[juce::roundToInt (value)];
    if (id == "playStyle")
        return ParameterChoices::playStyle[juce::roundToInt (value)];
    if (id == "attackMode")
        return ParameterChoices::attackMode[juce::roundToInt (value)];
    if (id == "autoMakeUp" || id == "autoRelease" || id == "learn")
        return value > 0.5f ? "On" : "Off";
    return id == "release" ? juce::String (juce::roundToInt (value)) : juce::String (value, 1);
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
            EXPECT_EQ (parameter->getCurrentValueAsText(), expectedText (id, value)) << id;
        }
    }
}
