/*
 * Turns each row of the parameter table into the JUCE parameter of its kind; the processor's
 * constructor builds its value tree from the returned layout.
 */
#include "plugin/PluginProcessor.h"

juce::AudioProcessorValueTreeState::ParameterLayout MorayAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The table's order is the order in which hosts list the parameters.
    for (size_t i = 0; i < parameters::count; ++i)
    {
        const auto& p = parameters::all[i];
        const auto id = ParameterIds::of (static_cast<parameters::Index> (i));

        switch (p.kind)
        {
            case parameters::Kind::number:
                // The last argument, a skew of 1, keeps the range linear: threshold's default of
                // -20 in -60 to 0 normalises to about 0.667.
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    id, p.name, juce::NormalisableRange<float> { p.minimum, p.maximum, p.step, 1.0f }, p.defaultValue));
                break;
            case parameters::Kind::toggle:
                // The table holds floats, so 0.5 splits them: Auto Release's 1 starts on, Learn's
                // 0 off.
                layout.add (std::make_unique<juce::AudioParameterBool> (id, p.name, p.defaultValue > 0.5f));
                break;
            case parameters::Kind::choice:
                // The default is an index into the texts: Comp Mode's 1 selects the second.
                layout.add (std::make_unique<juce::AudioParameterChoice> (
                    id, p.name, juce::StringArray (p.choices.data(), static_cast<int> (p.choices.size())),
                    static_cast<int> (p.defaultValue)));
                break;
        }
    }
    return layout;
}
