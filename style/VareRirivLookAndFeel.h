#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The editor's look: knobs, buttons, selectors, value boxes and menus.

    Drawings are chosen by a component's identity, not its class: the
    component ID "AutoBtn" or "AiLearnBtn", the selector names "COMP MODE",
    "PLAY STYLE" and "ATTACK MODE", and the knob property "isAuto".

    Every image is checked before use: a missing one falls back to vector
    drawing, so the editor stays usable without its artwork.
*/
class VareRirivLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VareRirivLookAndFeel();
    ~VareRirivLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    /** The decoded artwork; a null image selects the fallback drawing. */
    juce::Image knobImage, autoOnImage, autoOffImage, learnOnImage, learnOffImage;

    /** Component IDs and names the drawing recognises. */
    static constexpr const char* autoButtonId = "AutoBtn";
    static constexpr const char* learnButtonId = "AiLearnBtn";
    static constexpr const char* isAutoProperty = "isAuto";

private:
    struct KnobCache;
    std::unique_ptr<KnobCache> knobCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VareRirivLookAndFeel)
};
