/*
 * Builds the eleven parameters that the processor's constructor hands to its value tree: five
 * stepped numbers, three switches and three choices. The ranges and steps set here also bound what
 * Learn and a state restore can write, since both convert through the parameter.
 */
#include "plugin/PluginProcessor.h"

namespace
{
// The skew of 1 keeps the range linear: Ratio 4 in 1..20 normalises to 3 / 19, about 0.158.
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::ParameterID& id, const juce::String& name, float min,
                                                      float max, float step, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (
        id, name, juce::NormalisableRange<float> { min, max, step, 1.0f }, defaultValue);
}
} // namespace

// Static because it runs in the constructor's initialiser list, before the processor is complete.
juce::AudioProcessorValueTreeState::ParameterLayout MorayAudioProcessor::createParameterLayout()
{
    // The last argument of each choice is its default index, so a new instance starts with NORMAL,
    // FINGER and MEDIUM.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The order here is the order in which hosts list the parameters.
    layout.add (makeFloat (ParameterIds::threshold, "Threshold", -60.0f, 0.0f, 0.1f, -20.0f),
                makeFloat (ParameterIds::ratio, "Ratio", 1.0f, 20.0f, 0.1f, 4.0f),
                makeFloat (ParameterIds::attack, "Attack", 0.1f, 100.0f, 0.1f, 10.0f),
                makeFloat (ParameterIds::release, "Release", 10.0f, 1000.0f, 1.0f, 100.0f),
                makeFloat (ParameterIds::output, "Output", -24.0f, 24.0f, 0.1f, 0.0f),
                std::make_unique<juce::AudioParameterBool> (ParameterIds::autoMakeUp, "Auto MakeUp", true),
                std::make_unique<juce::AudioParameterBool> (ParameterIds::autoRelease, "Auto Release", true),
                std::make_unique<juce::AudioParameterBool> (ParameterIds::learn, "Learn", false),
                std::make_unique<juce::AudioParameterChoice> (ParameterIds::compMode, "Comp Mode",
                                                              ParameterChoices::compMode, 1),
                std::make_unique<juce::AudioParameterChoice> (ParameterIds::playStyle, "Play Style",
                                                              ParameterChoices::playStyle, 0),
                std::make_unique<juce::AudioParameterChoice> (ParameterIds::attackMode, "Attack Mode",
                                                              ParameterChoices::attackMode, 1));
    return layout;
}
