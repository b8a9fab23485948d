/*
 * Wraps one shared typeface per weight in a Font of the requested height, so asking for another
 * size never loads the font data again.
 */
#include "style/Fonts.h"

#include <BinaryData.h>

namespace
{
juce::Font fontFrom (const juce::Typeface::Ptr& typeface, float height)
{
    return juce::Font (juce::FontOptions (typeface).withHeight (height));
}
} // namespace

juce::Font getInterRegularFont (float height)
{
    // Function-local statics: created once, thread-safely, on the first call.
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::InterRegular_otf, BinaryData::InterRegular_otfSize);
    return fontFrom (typeface, height);
}

juce::Font getInterBoldFont (float height)
{
    // Separate from the regular typeface, so the bold data is loaded only when bold is first asked
    // for.
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::InterBold_otf, BinaryData::InterBold_otfSize);
    return fontFrom (typeface, height);
}
