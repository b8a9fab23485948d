/*
 * Provides the low-level steps the artwork is painted with: repeatable noise, a pass over each
 * pixel, lettering turned into outlines, and a fill around a shape. The noise depends on its
 * arguments alone, so a repeated run gives the same texture. Lettering goes from a wanted cap
 * height to a font height, then to a path whose ink can be measured or placed and filled.
 */
#include "Artwork.h"

#include <cmath>

namespace artwork
{
// The result lies in [0, 1): the top 24 bits of the hash fit a float exactly, so the largest value
// cannot round up to 1.
float hashNoise (int x, int y, unsigned seed)
{
    // A small integer hash (not juce::Random) so the texture does not depend on call order.
    auto h = static_cast<std::uint32_t> (x) * 0x8da6b343u ^ static_cast<std::uint32_t> (y) * 0xd8163841u
             ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return static_cast<float> (h >> 8) / static_cast<float> (1u << 24);
}

// Blends the hashes of the two whole numbers around t, so t = 2.5 gives the midpoint of those at 2
// and 3, rescaled to -1..1. The smoothing flattens the slope at whole numbers, which hides the
// joins.
float valueNoise (float t, unsigned seed)
{
    const auto cell = std::floor (t);
    const auto i = static_cast<int> (cell);
    const auto f = t - cell;
    const auto smooth = f * f * (3.0f - 2.0f * f);
    const auto a = hashNoise (i, 0, seed);
    const auto b = hashNoise (i + 1, 0, seed);
    return (a + (b - a) * smooth) * 2.0f - 1.0f;
}

void forEachPixel (juce::Image& image, const std::function<void (int, int, juce::Colour&)>& shade)
{
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            auto colour = pixels.getPixelColour (x, y);
            shade (x, y, colour);
            pixels.setPixelColour (x, y, colour);
        }
    }
}

static float capHeightPerFontHeight (const juce::Typeface::Ptr& face)
{
    // JUCE sizes fonts by ascent + descent; artwork is laid out by cap height, so measure an H.
    constexpr float reference = 100.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (juce::FontOptions (face).withHeight (reference)), "H", 0.0f, 0.0f);
    juce::Path h;
    glyphs.createPath (h);
    return h.getBounds().getHeight() / reference;
}

// Tracking is a fraction of the cap height: 0.14 at 9 px adds 1.26 px to each gap.
juce::Path capsPath (const juce::Typeface::Ptr& face, const juce::String& text, float capHeight, float tracking)
{
    const juce::Font font (juce::FontOptions (face).withHeight (capHeight / capHeightPerFontHeight (face)));

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);

    // Moving every glyph after the i-th by the same step keeps the font's own kerning pairs.
    for (int i = 1; i < glyphs.getNumGlyphs(); ++i)
        glyphs.moveRangeOfGlyphs (i, -1, tracking * capHeight, 0.0f);

    juce::Path path;
    glyphs.createPath (path);
    return path;
}

void paintCaps (juce::Graphics& g, const juce::Typeface::Ptr& face, const juce::String& text, float capHeight,
                float tracking, Anchor anchor, float x, float baseline, juce::Colour colour, juce::Colour drop)
{
    auto path = capsPath (face, text, capHeight, tracking);
    const auto bounds = path.getBounds();
    // Anchoring uses the ink, not the advance widths, so side bearings don't shift the text.
    const auto inkStart = anchor == Anchor::left     ? bounds.getX()
                          : anchor == Anchor::centre ? bounds.getCentreX()
                                                     : bounds.getRight();

    // Whole-pixel offsets keep the baseline and the glyphs' left edges sharp.
    path.applyTransform (juce::AffineTransform::translation (std::round (x - inkStart), std::round (baseline)));

    g.setColour (drop);
    g.fillPath (path, juce::AffineTransform::translation (0.0f, 1.0f));

    g.setColour (colour);
    g.fillPath (path);
}

void fillOutside (juce::Graphics& g, const juce::Path& shape, juce::Rectangle<float> area, juce::Colour colour)
{
    juce::Path outside;
    outside.addRectangle (area);
    outside.addPath (shape);
    // Even-odd filling leaves the overlap of area and shape empty; the shape must lie within the
    // area, or its overhang is filled too.
    outside.setUsingNonZeroWinding (false);
    g.setColour (colour);
    g.fillPath (outside);
}
} // namespace artwork
