/*
 * Applies a preset's values to a temporary processor and returns what that processor saves, so
 * settings the preset omits keep their initial values.
 */
#include "plugin/PresetState.h"

#include "plugin/PluginProcessor.h"

std::optional<juce::MemoryBlock> factoryPresetState (const FactoryPreset& preset)
{
    MorayAudioProcessor processor;

    for (const auto& [id, plainValue] : preset.parameterValues())
    {
        auto* parameter = processor.apvts.getParameter (id);
        if (parameter == nullptr)
            return {};

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));

        // Reading the value back catches one the range clamped or snapped away.
        if (std::abs (parameter->convertFrom0to1 (parameter->getValue()) - plainValue) > 1.0e-4f)
            return {};
    }

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}
