#include "Artwork.h"

#include <cmath>

namespace artwork
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

/** Value noise around a circle: `cells` steps per turn, wrapping so there is no seam at +-pi. */
float angularNoise (float angle, int cells, unsigned seed)
{
    const auto t = (angle / (2.0f * pi) + 0.5f) * static_cast<float> (cells);
    const auto cell = std::floor (t);
    const auto f = t - cell;
    const auto i = static_cast<int> (cell);
    const auto a = hashNoise ((i % cells + cells) % cells, 1, seed);
    const auto b = hashNoise (((i + 1) % cells + cells) % cells, 1, seed);
    return (a + (b - a) * f * f * (3.0f - 2.0f * f)) * 2.0f - 1.0f;
}

/** A soft highlight sector centred on `centre` (radians), `spread` wide. */
float sector (float angle, float centre, float spread)
{
    auto d = std::remainder (angle - centre, 2.0f * pi);
    return std::exp (-d * d / (2.0f * spread * spread));
}

juce::Colour mix (juce::Colour a, juce::Colour b, float amount)
{
    return a.interpolatedWith (b, juce::jlimit (0.0f, 1.0f, amount));
}

struct PillLook
{
    juce::Colour outside, border, faceEdge, faceCentre, gloss;
    float corner;
};

/** A rounded button body: border, a face lit from its centre, a soft sheen on its upper half. */
void paintPill (juce::Graphics& g, juce::Rectangle<float> area, const PillLook& look)
{
    g.fillAll (look.outside);

    const auto body = area.reduced (0.5f);
    g.setColour (look.border);
    g.fillRoundedRectangle (body, look.corner);

    const auto face = body.reduced (1.5f);
    juce::Path facePath;
    facePath.addRoundedRectangle (face, look.corner - 1.5f);

    // Radial light squashed to the pill's proportions, so it is brightest in the middle of the text.
    const auto c = face.getCentre();
    juce::ColourGradient light (look.faceCentre, c.x, c.y, look.faceEdge, face.getRight(), c.y, true);
    juce::FillType fill (light);
    fill.transform = juce::AffineTransform::scale (1.0f, face.getHeight() / face.getWidth() * 1.3f, c.x, c.y);
    g.setFillType (fill);
    g.fillPath (facePath);

    g.saveState();
    g.reduceClipRegion (facePath);
    g.setGradientFill (
        juce::ColourGradient (look.gloss, 0.0f, face.getY(), look.gloss.withAlpha (0.0f), 0.0f, c.y, false));
    g.fillRect (face.withHeight (face.getHeight() * 0.5f));
    // A little shade along the bottom edge rounds the face off.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, face.getBottom() - 5.0f,
                                             juce::Colours::black.withAlpha (0.18f), 0.0f, face.getBottom(), false));
    g.fillRect (face);
    g.restoreState();
}
} // namespace

juce::Image paintKnobFace()
{
    constexpr int width = 891, height = 893;
    constexpr float cx = width * 0.5f, cy = height * 0.5f, radius = width * 0.5f;

    // Radii (as fractions of the radius) from the outside in.
    constexpr float rimInner = 0.97f, bevelInner = 0.954f, faceEdge = 0.949f;

    const juce::Colour accent (0xff0077ff);

    juce::Image image (juce::Image::ARGB, width, height, true);
    forEachPixel (image,
                  [&] (int x, int y, juce::Colour& c)
                  {
                      const auto px = static_cast<float> (x) + 0.5f - cx, py = static_cast<float> (y) + 0.5f - cy;
                      const auto d = std::hypot (px, py);
                      const auto angle = std::atan2 (py, px);      // 0 = right, clockwise on screen
                      const auto lit = -py / juce::jmax (d, 1.0f); // 1 at the top, -1 at the bottom

                      // Radially brushed face: streaks vary with angle only (with their length varying a
                      // little), faded out near the centre where they would crowd into moire.
                      const auto streaks =
                          0.55f * angularNoise (angle, 1500, 21u) + 0.35f * angularNoise (angle, 420, 22u)
                          + 0.25f * valueNoise (d / 70.0f, 23u + static_cast<unsigned> ((angle + pi) * 240.0f));
                      const auto brushing = streaks * 0.022f * juce::jlimit (0.0f, 1.0f, d / (radius * 0.2f))
                                            + (hashNoise (x, y, 24u) - 0.5f) * 0.012f;

                      // Conical sheen: a light up-left and a weaker one opposite, plus two faint fill lights.
                      const auto sheen = 0.26f * sector (angle, -2.25f, 0.30f) + 0.18f * sector (angle, 0.90f, 0.28f)
                                         + 0.07f * sector (angle, -0.55f, 0.20f) + 0.06f * sector (angle, 2.55f, 0.22f);

                      // Slightly darker towards the edge, as the face curves away from the light.
                      const auto falloff = 1.0f - 0.18f * std::pow (d / (radius * faceEdge), 4.0f);
                      const auto v = juce::jlimit (0.0f, 1.0f, (0.135f + sheen + brushing) * falloff);
                      auto colour = juce::Colour::fromFloatRGBA (v, v * 1.02f + 0.004f, v * 1.06f + 0.010f, 1.0f);

                      // Each ring blends in over one pixel, which keeps the edges smooth.
                      auto over = [d] (float edge) { return juce::jlimit (0.0f, 1.0f, d - edge + 0.5f); };

                      colour = mix (colour, juce::Colour (0xff0c0d0f), over (radius * faceEdge));
                      // The bevel brightens towards the rim, so a renderer that samples rather than averages
                      // the scaled-down face picks up mid grey there instead of speckles of white.
                      const auto up = juce::jlimit (0.0f, 1.0f, (d / radius - bevelInner) / (rimInner - bevelInner));
                      const auto bevel = (0.40f + 0.34f * up * up) + 0.16f * lit;
                      colour = mix (colour, juce::Colour::fromFloatRGBA (bevel, bevel * 1.01f, bevel * 1.04f, 1.0f),
                                    over (radius * bevelInner));

                      // The blue rim is rounded: darker at its outer edge, lit a little from above.
                      const auto across = juce::jlimit (0.0f, 1.0f, (d / radius - rimInner) / (1.0f - rimInner));
                      const auto rimLight =
                          0.82f + 0.18f * std::sin (pi * (0.25f + 0.75f * (1.0f - across))) + 0.08f * lit;
                      colour = mix (colour, accent.withMultipliedBrightness (rimLight), over (radius * rimInner));

                      c = mix (colour, juce::Colours::black, over (radius));
                  });
    return image;
}

juce::Image paintAutoButton (const Fonts& fonts, bool on)
{
    juce::Image image (juce::Image::ARGB, 44, 24, true);
    juce::Graphics g (image);

    const auto area = image.getBounds().toFloat();
    if (on)
        paintPill (g, area,
                   { juce::Colour (0xff05070b), juce::Colour (0xff0a1a36), juce::Colour (0xff3b98e2),
                     juce::Colour (0xffb9e8ff), juce::Colours::white.withAlpha (0.30f), 11.5f });
    else
        paintPill (g, area,
                   { juce::Colour (0xff060708), juce::Colour (0xff000000), juce::Colour (0xff2a2d32),
                     juce::Colour (0xff464a51), juce::Colours::white.withAlpha (0.10f), 11.5f });

    const auto text = on ? juce::Colour (0xff1e3248) : juce::Colour (0xff8c9199);
    const auto drop = on ? juce::Colours::white.withAlpha (0.30f) : juce::Colours::black.withAlpha (0.55f);
    paintCaps (g, fonts.bold, "AUTO", 7.0f, 0.10f, Anchor::centre, 22.0f, 16.0f, text, drop);
    return image;
}

juce::Image paintLearnButton (const Fonts& fonts, bool on)
{
    juce::Image image (juce::Image::ARGB, 104, 35, true);
    juce::Graphics g (image);

    const auto area = image.getBounds().toFloat();
    if (on)
    {
        paintPill (g, area,
                   { juce::Colour (0xff03070d), juce::Colour (0xff07264d), juce::Colour (0xff0c8ff0),
                     juce::Colour (0xff74e4ff), juce::Colours::white.withAlpha (0.22f), 5.0f });

        // The lit face bleeds a little cyan into its own edge, as if light came through it.
        juce::Path face;
        face.addRoundedRectangle (area.reduced (2.0f), 3.5f);
        g.setColour (juce::Colour (0xff5fe0ff).withAlpha (0.35f));
        g.strokePath (face, juce::PathStrokeType (1.0f));
    }
    else
    {
        paintPill (g, area,
                   { juce::Colour (0xff03060c), juce::Colour (0xff061430), juce::Colour (0xff0061d4),
                     juce::Colour (0xff3f99ff), juce::Colours::white.withAlpha (0.16f), 5.0f });
        paintCaps (g, fonts.bold, "LEARN", 10.0f, 0.14f, Anchor::centre, 52.0f, 23.0f, juce::Colour (0xff061a3d),
                   juce::Colours::white.withAlpha (0.18f));
    }
    return image;
}
} // namespace artwork
