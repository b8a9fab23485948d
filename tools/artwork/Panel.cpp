#include "Artwork.h"

#include <cmath>

namespace artwork
{
namespace
{
constexpr int width = 694, height = 350;

// Where the editor puts its controls; the panel only adds dark recesses behind them.
constexpr float knobLefts[] = { 33.0f, 161.0f, 289.0f, 417.0f, 545.0f };
constexpr float knobFaceCentreY = 139.5f; // the 69 px face sits at (x0 + 23, 105)
const juce::Rectangle<float> meters[] = { { 59.0f, 268.0f, 220.0f, 25.0f }, { 415.0f, 268.0f, 220.0f, 25.0f } };

const juce::Colour nearBlack (0xff08090b);

// Horizontally brushed charcoal: each row gets its own long streaks, so the grain reads as
// brushing rather than as blotchy noise; light falls from above.
void paintBrushedMetal (juce::Image& image)
{
    forEachPixel (image,
                  [] (int x, int y, juce::Colour& c)
                  {
                      const auto fx = static_cast<float> (x), fy = static_cast<float> (y);
                      const auto row = static_cast<unsigned> (y);

                      const auto streaks =
                          2.4f * valueNoise (fx / 90.0f, 1000u + row) + 1.4f * valueNoise (fx / 17.0f, 5000u + row)
                          + 1.2f * (hashNoise (y, 0, 11u) - 0.5f) + 1.1f * (hashNoise (x, y, 12u) - 0.5f);

                      const auto topLight = 5.0f - 9.0f * fy / static_cast<float> (height);
                      const auto dx = (fx - 347.0f) / 320.0f, dy = fy / 170.0f;
                      const auto sheen = 5.0f * std::exp (-(dx * dx + dy * dy));

                      const auto l = streaks + topLight + sheen;
                      c = juce::Colour::fromFloatRGBA ((34.6f + l) / 255.0f, (38.6f + l * 1.04f) / 255.0f,
                                                       (42.4f + l * 1.08f) / 255.0f, 1.0f);
                  });
}

void paintBezel (juce::Graphics& g)
{
    const auto outer = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height);
    const auto inner = outer.reduced (5.0f);

    juce::Path outerShape, innerShape;
    outerShape.addRoundedRectangle (outer, 14.0f);
    innerShape.addRoundedRectangle (inner, 10.0f);

    // The frame is the same metal in shadow, so it darkens the texture instead of replacing it.
    juce::Path frame (outerShape);
    frame.addPath (innerShape);
    frame.setUsingNonZeroWinding (false);
    g.setColour (juce::Colours::black.withAlpha (0.42f));
    g.fillPath (frame);

    // A crisp step down into the panel, lit from above: dark all round, light only on the top lip.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.strokePath (innerShape, juce::PathStrokeType (1.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.10f), 0.0f, inner.getY(),
                                             juce::Colours::transparentWhite, 0.0f, inner.getY() + 40.0f, false));
    g.strokePath (innerShape, juce::PathStrokeType (1.0f), juce::AffineTransform::translation (0.0f, 1.0f));

    fillOutside (g, outerShape, outer, nearBlack);

    // The thin highlight along the very top edge, fading out before the rounded corners.
    juce::ColourGradient lip (juce::Colours::transparentWhite, 12.0f, 0.0f, juce::Colours::transparentWhite,
                              (float) width - 12.0f, 0.0f, false);
    lip.addColour (0.2, juce::Colours::white.withAlpha (0.26f));
    lip.addColour (0.8, juce::Colours::white.withAlpha (0.26f));
    g.setGradientFill (lip);
    g.fillRect (12.0f, 1.0f, (float) width - 24.0f, 1.0f);
}

// One engraved line: a dark cut with its lower edge catching the light, fading at both ends.
void paintEngravedLine (juce::Graphics& g, float y, float x1, float x2)
{
    auto fade = [&] (juce::Colour c)
    {
        juce::ColourGradient grad (c.withAlpha (0.0f), x1, y, c.withAlpha (0.0f), x2, y, false);
        grad.addColour (0.12, c);
        grad.addColour (0.88, c);
        return grad;
    };
    g.setGradientFill (fade (juce::Colours::black.withAlpha (0.45f)));
    g.fillRect (x1, y, x2 - x1, 1.0f);
    g.setGradientFill (fade (juce::Colours::white.withAlpha (0.07f)));
    g.fillRect (x1, y + 1.0f, x2 - x1, 1.0f);
}

// A shallow recess: darker floor, shadow under the top lip, a faint lit lower edge.
void paintRecess (juce::Graphics& g, const juce::Path& shape, juce::Rectangle<float> box)
{
    g.setColour (juce::Colours::black.withAlpha (0.20f));
    g.fillPath (shape);

    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.35f), 0.0f, box.getY(),
                                             juce::Colours::transparentBlack, 0.0f,
                                             box.getY() + box.getHeight() * 0.35f, false));
    g.fillPath (shape);

    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.50f), 0.0f, box.getY(),
                                             juce::Colours::white.withAlpha (0.09f), 0.0f, box.getBottom(), false));
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

void paintRecesses (juce::Graphics& g)
{
    for (auto x0 : knobLefts)
    {
        const auto well = juce::Rectangle<float> (94.0f, 94.0f).withCentre ({ x0 + 57.5f, knobFaceCentreY });
        juce::Path p;
        p.addEllipse (well);
        paintRecess (g, p, well);
    }

    for (auto meter : meters)
    {
        const auto slot = meter.expanded (3.0f);
        juce::Path p;
        p.addRoundedRectangle (slot, 4.0f);
        paintRecess (g, p, slot);
    }

    paintEngravedLine (g, 66.0f, 33.0f, 661.0f);
    paintEngravedLine (g, 244.0f, 33.0f, 661.0f);
}

float trackingToFit (const juce::Typeface::Ptr& face, const juce::String& text, float capHeight, float inkWidth)
{
    const auto natural = capsPath (face, text, capHeight, 0.0f).getBounds().getWidth();
    return (inkWidth - natural) / (capHeight * static_cast<float> (text.length() - 1));
}

void paintLegends (juce::Graphics& g, const Fonts& fonts)
{
    const juce::Colour title (0xffeceef1), maker (0xffc9ced4), makerDim (0xff959ca4), caption (0xffc3c8ce),
        unit (0xff8d949c);

    // Header: the maker's mark widely spaced across its slot (COVE stronger than AUDIO), and the
    // product name smaller but brightest and boldest, so it still reads as the title.
    const auto makerTracking = trackingToFit (fonts.semiBold, "COVE AUDIO", 11.0f, 140.0f);
    paintCaps (g, fonts.semiBold, "COVE", 11.0f, makerTracking, Anchor::left, 33.0f, 48.0f, maker);
    paintCaps (g, fonts.regular, "AUDIO", 11.0f, makerTracking, Anchor::right, 173.0f, 48.0f, makerDim);
    paintCaps (g, fonts.bold, "MORAY", 10.0f, trackingToFit (fonts.bold, "MORAY", 10.0f, 53.0f), Anchor::centre, 347.0f,
               48.0f, title);

    const std::pair<const char*, float> knobNames[] = {
        { "THRESHOLD", 90.0f }, { "ATTACK", 219.0f }, { "RELEASE", 347.0f }, { "RATIO", 475.0f }, { "OUTPUT", 603.0f }
    };
    for (auto [text, centre] : knobNames)
        paintCaps (g, fonts.semiBold, text, 9.0f, 0.14f, Anchor::centre, centre, 89.0f, caption);

    const std::pair<const char*, float> units[] = {
        { "dB", 127.0f }, { "ms", 254.0f }, { "ms", 383.0f }, { "dB", 638.0f }
    };
    for (auto [text, centre] : units)
        paintCaps (g, fonts.semiBold, text, 8.0f, 0.06f, Anchor::centre, centre, 201.0f, unit);

    paintCaps (g, fonts.semiBold, "INPUT", 8.0f, 0.16f, Anchor::centre, 168.0f, 308.0f, caption);
    paintCaps (g, fonts.semiBold, "REDUCTION", 8.0f, 0.16f, Anchor::centre, 525.0f, 308.0f, caption);
}

// The two light pipes: a 3 px core, white-hot in the middle, with a soft blue bloom on the metal.
void paintLightStrips (juce::Image& image)
{
    constexpr float centres[] = { 12.5f, 681.5f };
    constexpr float top = 24.0f, bottom = 326.0f;

    forEachPixel (
        image,
        [&] (int x, int y, juce::Colour& c)
        {
            const auto px = static_cast<float> (x) + 0.5f, py = static_cast<float> (y) + 0.5f;
            auto r = c.getFloatRed(), gr = c.getFloatGreen(), b = c.getFloatBlue();

            for (auto centre : centres)
            {
                const auto dx = std::abs (px - centre);
                if (dx > 14.0f)
                    continue;

                // Distance beyond the ends, so the bloom rounds off there too.
                const auto beyond = py < top ? top - py : (py > bottom ? py - bottom : 0.0f);
                const auto along = std::exp (-beyond * beyond / 18.0f);
                const auto middle = 0.85f
                                    + 0.15f
                                          * std::sin (juce::MathConstants<float>::pi
                                                      * juce::jlimit (0.0f, 1.0f, (py - top) / (bottom - top)));

                const auto core = juce::jlimit (0.0f, 1.0f, 2.0f - dx) * along * middle; // 1 for the three core pixels
                const auto hot = juce::jlimit (0.0f, 1.0f, 1.0f - dx) * along * middle;  // the centre column
                const auto glow = std::exp (-(dx * dx) / 14.0f - beyond * beyond / 60.0f) * 0.32f * middle;

                r = r * (1.0f - core) + core * (0.16f + 0.62f * hot);
                gr = gr * (1.0f - core) + core * (0.66f + 0.30f * hot) + glow * 0.42f;
                b = b * (1.0f - core) + core + glow * 0.95f;
            }

            c = juce::Colour::fromFloatRGBA (juce::jmin (r, 1.0f), juce::jmin (gr, 1.0f), juce::jmin (b, 1.0f), 1.0f);
        });
}
} // namespace

juce::Image paintBackground (const Fonts& fonts)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    paintBrushedMetal (image);

    {
        juce::Graphics g (image);
        paintRecesses (g);
        paintLegends (g, fonts);
        paintBezel (g);
    }

    paintLightStrips (image);
    return image;
}
} // namespace artwork
