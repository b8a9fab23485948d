/*
 * Paints toggle buttons and text buttons, choosing the look from the button's component ID, its
 * name and its current state. The auto and Learn buttons are drawn from images when both their on
 * and off images are valid, and otherwise fall back to drawn rectangles. For a text button JUCE
 * calls the background method first and the text method after it, so the text or busy arc lands on
 * top.
 */
#include "style/VareRirivLookAndFeel.h"

#include "style/Fonts.h"
#include "style/Palette.h"

namespace
{
// Matched on the component's name, not its ID or its text: renaming one of these buttons takes
// away its lighter font and its trailing arrow.
bool isModeSelector (const juce::Component& c)
{
    const auto& name = c.getName();
    return name == "COMP MODE" || name == "PLAY STYLE" || name == "ATTACK MODE";
}

juce::Path roundedRectangle (juce::Rectangle<float> r, float corner)
{
    juce::Path path;
    path.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner, true, true, true, true);
    return path;
}
} // namespace

void VareRirivLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto w = static_cast<float> (button.getWidth()), h = static_cast<float> (button.getHeight());
    const bool on = button.getToggleState();

    if (button.getComponentID() == autoButtonId && autoOnImage.isValid() && autoOffImage.isValid())
    {
        // Restores the caller's clip region on the early return, so the rounded clip affects this
        // image only.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (roundedRectangle ({ 0.0f, 0.0f, w, h }, 5.0f));
        g.drawImage (on ? autoOnImage : autoOffImage, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::stretchToFit);
        return;
    }

    // The inset leaves room for the outline, which is centred on the edge: a 1.5 px stroke reaches
    // 0.75 px outside r. The jmax keeps the size from going negative on a button under 4 px.
    const juce::Rectangle<float> r (2.0f, 2.0f, juce::jmax (0.0f, w - 4.0f), juce::jmax (0.0f, h - 4.0f));

    if (on)
    {
        g.setColour (juce::Colour (0xFF003366));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (juce::Colour (0xCC0077FF));
        g.drawRoundedRectangle (r, 4.0f, 1.5f);
        // A translucent tint over the dark base, inset by 2 so the outline drawn before it stays
        // clear.
        g.setColour (juce::Colour (0x4C0077FF));
        g.fillRoundedRectangle (r.reduced (2.0f), 4.0f);
    }
    else
    {
        g.setColour (juce::Colour (0xFF181818));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (juce::Colour (0x26FFFFFF));
        g.drawRoundedRectangle (r, 4.0f, 1.0f);
    }

    g.setFont (getInterBoldFont (10.5f));
    g.setColour (on ? accentBlue : juce::Colour (0xFF808080));
    g.drawText (button.getButtonText(), r, juce::Justification::centred, true);
}

void VareRirivLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                 bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = static_cast<float> (button.getWidth()), h = static_cast<float> (button.getHeight());
    const juce::Rectangle<float> inner (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f));
    const bool isLearn = button.getComponentID() == learnButtonId;

    if (isLearn && learnOnImage.isValid() && learnOffImage.isValid())
    {
        // At its own size, centred: the images are the button's exact size.
        const auto& image = button.getToggleState() ? learnOnImage : learnOffImage;
        const auto iw = static_cast<float> (image.getWidth()), ih = static_cast<float> (image.getHeight());
        // Centring within inner, whose origin is 1. For a button 100 wide, inner is 98, so an
        // image 80 wide starts at 1 + 49 - 40 = 10 and leaves 10 on both sides.
        const juce::Rectangle<float> area (1.0f + inner.getWidth() / 2.0f - iw / 2.0f,
                                           1.0f + inner.getHeight() / 2.0f - ih / 2.0f, iw, ih);

        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (roundedRectangle (area, 5.0f));
        // An image is drawn at the opacity of the current colour, so whatever was set before must
        // be reset.
        g.setOpacity (1.0f);
        g.drawImage (image, area, juce::RectanglePlacement::stretchToFit);
        return;
    }

    // Only the Learn button darkens its fill while pressed; the others show a press through the
    // outline alone.
    g.setColour (juce::Colour (isLearn && shouldDrawButtonAsDown ? 0xFF001A27 : 0xFF002233));
    g.fillRoundedRectangle (inner, 6.0f);

    const bool lit = shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted;
    g.setColour (juce::Colour (lit ? 0xCC0077FF : 0x990077FF));
    g.drawRoundedRectangle (inner, 6.0f, lit ? 1.5f : 1.2f);
}

void VareRirivLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    if (button.getComponentID() == learnButtonId)
    {
        // The word LEARN is part of the off image; while on, a busy arc turns
        // once every 1.5 s, advanced by the editor's repaints.
        if (! button.getToggleState())
            return;

        const juce::Graphics::ScopedSaveState state (g);
        const float cx = static_cast<float> (button.getWidth()) * 0.5f;
        const float cy = static_cast<float> (button.getHeight()) * 0.5f;
        // Radians, a full turn per 1500 ms: 750 ms gives half a turn. The angle comes from the
        // clock and not from a stored step, so the speed doesn't depend on how often the button
        // repaints.
        const float angle = static_cast<float> (juce::Time::getMillisecondCounter()) / 1500.0f * 6.2831855f;

        juce::Path arc;
        // The sweep is four fifths of a full turn, and the remaining gap is what makes the
        // rotation visible.
        arc.addCentredArc (cx, cy, 12.0f, 12.0f, 0.0f, angle, angle + 5.0265484f, true);
        g.setColour (juce::Colours::white);
        g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return;
    }

    const bool selector = isModeSelector (button);
    g.setFont (selector ? getInterRegularFont (14.0f).withExtraKerningFactor (0.05f) : getInterBoldFont (16.0f));
    g.setColour (button.findColour (juce::TextButton::textColourOffId).withAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // The escaped bytes are UTF-8 and must go through fromUTF8, since a juce::String built
    // straight from a char literal expects plain ASCII.
    const auto text =
        selector ? button.getButtonText() + juce::String::fromUTF8 (" \xe2\x96\xbc") : button.getButtonText();
    g.drawText (text, button.getLocalBounds(), juce::Justification::centred, true);
}
