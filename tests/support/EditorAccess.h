/*
 * Gives tests handles on a live editor's controls, with helpers to draw a component and compare
 * colours. The accessors return references to the editor's own members, so a change made through
 * them acts on that editor, which must outlive them.
 */
#pragma once

#include "editor/PluginEditor.h"

/** The test suite's view of the editor's controls. */
struct PluginEditorTestAccess
{
    explicit PluginEditorTestAccess (PluginEditor& e) : editor (e) {}

    juce::Slider& threshold() { return editor.thresholdKnob; }
    juce::Slider& ratio() { return editor.ratioKnob; }
    juce::Slider& attack() { return editor.attackKnob; }
    juce::Slider& release() { return editor.releaseKnob; }
    juce::Slider& output() { return editor.outputKnob; }
    juce::ToggleButton& autoRelease() { return editor.autoReleaseButton; }
    juce::ToggleButton& autoMakeUp() { return editor.autoMakeUpButton; }
    juce::TextButton& learn() { return editor.learnButton; }
    ScrollableTextButton& compMode() { return editor.compModeSelector; }
    ScrollableTextButton& playStyle() { return editor.playStyleSelector; }
    ScrollableTextButton& attackMode() { return editor.attackModeSelector; }
    /* The editor holds its meters by pointer, so they must exist before a test asks for them. */
    VerticalMeter& levelMeter() { return *editor.levelMeter; }
    VerticalMeter& gainReductionMeter() { return *editor.gainReductionMeter; }
    VareRirivLookAndFeel& lookAndFeel() { return editor.lookAndFeel; }
    juce::Image& background() { return editor.backgroundImage; }
    bool learnWasLit() const { return editor.learnWasLit; }

    PluginEditor& editor;
};

/** Renders a component into an image, as its paint would on screen. */
inline juce::Image render (juce::Component& component)
{
    /* At scale 1.0 one image pixel is one component unit, so component coordinates index the image
       directly. */
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

/** True when two colours differ by at most tolerance in every channel. */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    /* The channel values are promoted to int, so 10 - 12 gives -2 and passes at tolerance 2, while
       10 - 13 fails. */
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}
