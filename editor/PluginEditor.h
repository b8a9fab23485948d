#pragma once

#include "editor/ScrollableTextButton.h"
#include "editor/VerticalMeter.h"
#include "style/VareRirivLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

class MorayAudioProcessor;

/** The plug-in window: 694 x 350 pixels, fixed size.

    Knobs and toggles follow their parameters through attachments. Everything
    else is refreshed by a 33 ms timer: the meters, the LEARN animation, the
    failure report, and the flags the parameter listener raises for the
    selectors and the AUTO state.

    LEARN spins for as long as the capture listens; a signal too weak to
    count keeps it listening, never failing. The failure report ("Learning
    Failed") comes when the processor is asked to propose from a take with
    too little signal, which its own captures never hold: in practice a
    saved take that was damaged, when a selector changes.
*/
class PluginEditor : public juce::AudioProcessorEditor,
                     public juce::AudioProcessorValueTreeState::Listener,
                     public juce::Timer
{
public:
    explicit PluginEditor (MorayAudioProcessor& owner);
    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    /** Where a label of a meter's printed dB scale goes: the scale starts at
        scaleX and the label sits at a fraction of its 220 pixels.
    */
    static juce::Rectangle<int> scaleLabelArea (int scaleX, float position);

    static constexpr int editorWidth = 694;
    static constexpr int editorHeight = 350;

private:
    void setupKnob (juce::Slider& knob);
    void setupSelector (ScrollableTextButton& selector, const juce::String& name, const juce::String& parameterID,
                        const juce::StringArray& choices);
    void updateSelectorText (ScrollableTextButton& selector, const juce::String& parameterID,
                             const juce::StringArray& choices);
    void refreshControlStates();
    void setParameterListening (bool shouldListen);
    void applyAutoState();
    void showAutoLook();
    bool isOn (const juce::ParameterID& id) const;
    int currentChoice (const juce::String& parameterID, int numChoices) const;

    MorayAudioProcessor& audioProcessor;
    VareRirivLookAndFeel lookAndFeel;
    juce::Image backgroundImage;

    juce::Slider thresholdKnob, ratioKnob, attackKnob, releaseKnob, outputKnob;
    juce::ToggleButton autoReleaseButton, autoMakeUpButton;
    juce::TextButton learnButton;
    ScrollableTextButton compModeSelector, playStyleSelector, attackModeSelector;
    std::unique_ptr<VerticalMeter> levelMeter, gainReductionMeter;

    std::atomic<bool> compModeChanged { false }, playStyleChanged { false }, attackModeChanged { false },
        autoStateChanged { false };
    bool learnWasLit = false;

    // The "Learning Failed" boxes this editor has shown. They close with the
    // editor: a box left behind would outlive the plug-in's code once the host
    // unloads it.
    std::vector<juce::ScopedMessageBox> failureBoxes;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::unique_ptr<SliderAttachment> thresholdAttachment, ratioAttachment, attackAttachment, releaseAttachment,
        outputAttachment;
    std::unique_ptr<ButtonAttachment> autoReleaseAttachment, autoMakeUpAttachment, learnAttachment;

    friend struct PluginEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
