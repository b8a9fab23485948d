#include "editor/PluginEditor.h"

#include "plugin/PluginProcessor.h"

PluginEditor::PluginEditor (MorayAudioProcessor& owner)
    : AudioProcessorEditor (owner), audioProcessor (owner)
{
    setSize (694, 350);
}

PluginEditor::~PluginEditor() = default;

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e2328));
}

void PluginEditor::resized() {}
