#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class MorayAudioProcessor;

/** The plug-in window: 694 x 350 pixels, fixed size. */
class PluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit PluginEditor (MorayAudioProcessor& owner);
    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    MorayAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
