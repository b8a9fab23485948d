#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

/** What Moray's window shows, read off its pixels as a host's window holds
    them: where the editor draws its knobs, and whether a knob's ring is lit.
*/
namespace editor_pixels
{
/** Where the editor draws a knob: five in a row (threshold, attack, release,
    ratio, output), 116 pixels square, from x 33 at intervals of 128, at y 91. */
inline juce::Rectangle<int> knobArea (int position)
{
    return { 33 + 128 * position, 91, 116, 116 };
}

inline const juce::Rectangle<int> thresholdKnob = knobArea (0), releaseKnob = knobArea (2), outputKnob = knobArea (4);

/** The pixels of a lit ring's bright segments (0xFF71B3FF) in the area: none
    while the knob is parked (its AUTO on), dozens while it is lit. */
inline int litPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (std::abs (c.getRed() - 0x71) < 24 && std::abs (c.getGreen() - 0xB3) < 24 && c.getBlue() > 0xE0)
                ++count;
        }
    return count;
}
/** Captures the window until it shows the editor (the threshold knob, which
    has no AUTO, lit), turning the host's loop in between; the first such
    picture, or an invalid image after ten seconds. */
template <typename Capture, typename Turn>
juce::Image firstPaint (Capture&& capture, Turn&& turn)
{
    for (int tries = 0; tries < 200; ++tries)
    {
        if (const auto shown = capture(); shown.isValid() && litPixels (shown, thresholdKnob) > 30)
            return shown;
        turn (50);
    }
    return {};
}
} // namespace editor_pixels
