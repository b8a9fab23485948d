/*
 * Draws the editor's value boxes, popup menus and combo boxes with plain JUCE vector calls. The
 * constructor fills the colour table and decodes the artwork. The menu methods read their main
 * colours back through findColour, so a changed colour ID reaches them, while the combo box paints
 * with fixed colours. createSliderTextBox stores on the label the three colours and the font that
 * drawLabel later asks the label for.
 */
#include "style/VareRirivLookAndFeel.h"

#include "style/Fonts.h"
#include "style/KnobCache.h"
#include "style/Palette.h"

#include <BinaryData.h>

namespace
{
// Gives a null Image when the data cannot be decoded; nothing is reported here, so whoever draws
// it has to check.
juce::Image imageFrom (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

VareRirivLookAndFeel::VareRirivLookAndFeel()
{
    setColour (juce::Slider::thumbColourId, accentBlue);
    setColour (juce::Slider::rotarySliderFillColourId, accentBlue);
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xFF141E28));
    // The leading byte is alpha: 0xF2 is 242/255, about 95% opaque, and the highlight's 0x33 is
    // 20%, a tint that lets the menu background show through.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xF20F1012));
    setColour (juce::PopupMenu::textColourId, accentBlue);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x330077FF));

    // The image cache is keyed by address, so a second editor gets the
    // already decoded images.
    knobImage = imageFrom (BinaryData::knob_face_v3_png, BinaryData::knob_face_v3_pngSize);
    autoOnImage = imageFrom (BinaryData::auto_btn_on_png, BinaryData::auto_btn_on_pngSize);
    autoOffImage = imageFrom (BinaryData::auto_btn_off_png, BinaryData::auto_btn_off_pngSize);
    learnOnImage = imageFrom (BinaryData::btn_learn_on_png, BinaryData::btn_learn_on_pngSize);
    learnOffImage = imageFrom (BinaryData::btn_learn_off_png, BinaryData::btn_learn_off_pngSize);
}

// Defined here because unique_ptr needs the complete KnobCache to delete it, and the header only
// forward-declares that type.
VareRirivLookAndFeel::~VareRirivLookAndFeel() = default;

// The slider that asks for the label takes ownership of it.
juce::Label* VareRirivLookAndFeel::createSliderTextBox (juce::Slider&)
{
    auto* label = new juce::Label();
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::backgroundColourId, juce::Colour (0xE60F1012));
    label->setColour (juce::Label::outlineColourId, juce::Colour (0x800077FF));
    label->setColour (juce::Label::textColourId, accentBlue);
    label->setFont (getInterBoldFont (15.5f));
    return label;
}

juce::Font VareRirivLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return getInterBoldFont (15.0f);
}

void VareRirivLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // While editing, JUCE's text editor covers the label.
    if (label.isBeingEdited())
        return;

    const auto bounds = label.getLocalBounds();
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    const auto font = label.getFont();
    g.setColour (label.findColour (juce::Label::textColourId));
    g.setFont (font);
    // As many whole lines as fit, but at least one: 40 px with a 15.5 px font gives 2.58, so 2,
    // and a 12 px box still gets 1.
    const int lines = juce::jmax (1, static_cast<int> (static_cast<float> (bounds.getHeight()) / font.getHeight()));
    g.drawFittedText (label.getText(), bounds, label.getJustificationType(), lines, label.getMinimumHorizontalScale());

    // Drawn last so that the background and text cannot cover the border.
    g.setColour (label.findColour (juce::Label::outlineColourId));
    g.drawRect (bounds.toFloat(), 1.0f);
}

void VareRirivLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (juce::Colour (0x1AFFFFFF));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height)), 1.0f);
}

void VareRirivLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                              bool, bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                              const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (isSeparator)
    {
        g.setColour (juce::Colour (0x1AFFFFFF));
        // Inset 5 px at each side; the clamps turn a row narrower than 10 px or without height
        // into an empty rectangle instead of a negative one.
        g.fillRect (x + 5, y, juce::jmax (0, w - 10), juce::jmin (1, juce::jmax (0, h)));
        return;
    }

    if (isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (area);
    }

    g.setColour (findColour (isHighlighted ? juce::PopupMenu::highlightedTextColourId : juce::PopupMenu::textColourId));
    g.setFont (getInterBoldFont (15.0f));

    // Reserved whether or not the item is ticked, so all item texts start at the same x.
    const int tickColumn = juce::jmin (24, w);

    if (isTicked)
    {
        // In a row 24 px high at the origin, the box is 12 by 12 and the tick runs (6, 12), (12,
        // 18), (18, 6).
        const int bx = x + 6, by = y + 6, bw = juce::jmax (0, tickColumn - 12), bh = juce::jmax (0, h - 12);
        juce::Path tick;
        tick.startNewSubPath (static_cast<float> (bx), static_cast<float> (by + bh / 2));
        tick.lineTo (static_cast<float> (bx + bw / 2), static_cast<float> (by + bh));
        tick.lineTo (static_cast<float> (bx + bw), static_cast<float> (by));
        g.strokePath (tick, juce::PathStrokeType (2.0f));
    }

    // Text starts 5 px after the tick column and stops 5 px before the right edge: a 200 px row
    // gives 29 to 195. A scale of 0 selects JUCE's default minimum squeeze.
    g.drawFittedText (text, { x + tickColumn + 5, y, juce::jmax (0, w - tickColumn - 10), juce::jmax (0, h) },
                      juce::Justification::centredLeft, 1, 0.0f);
}

void VareRirivLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int,
                                         int, juce::ComboBox& box)
{
    // Passing true also counts focus held by a child component.
    const bool active = isButtonDown || box.hasKeyboardFocus (true);
    const auto w = static_cast<float> (width), h = static_cast<float> (height);
    const juce::Rectangle<float> bounds (0.0f, 0.0f, w, h);

    g.setColour (juce::Colour (active ? 0xFF1A1A1A : 0xFF121212));
    g.fillRoundedRectangle (bounds, 6.0f);

    // A sheen over the base fill, from 5% white at the top to clear at the bottom, so it must come
    // second.
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0x0DFFFFFF), 0.0f, 0.0f, juce::Colour (0x00000000), 0.0f, h, false));
    g.fillRoundedRectangle (bounds, 6.0f);

    g.setColour (juce::Colour (active ? 0x990077FF : 0xFF333333));
    g.drawRoundedRectangle (bounds, 6.0f, active ? 1.5f : 1.0f);

    // The arrow is placed from the right edge, not from the button rectangle passed in: a 100 px
    // wide box has its tip at 85 and its arms at 79 and 91.
    const auto c = static_cast<float> (width - 15);
    const float m = h * 0.5f;
    juce::Path chevron;
    chevron.startNewSubPath (c - 6.0f, m - 1.8f);
    chevron.lineTo (c, m + 3.0f);
    chevron.lineTo (c + 6.0f, m - 1.8f);

    juce::Path outline;
    juce::PathStrokeType (2.0f).createStrokedPath (outline, chevron);
    g.setColour (juce::Colour (0xCCFFFFFF));
    g.fillPath (outline);
}
