// The look-and-feel's drawings, checked on rendered pixels where the look
// fixes a colour. Small tolerances absorb anti-aliasing.

#include "style/KnobValueLayer.h"
#include "style/Palette.h"
#include "support/EditorAccess.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A rotary slider with the look-and-feel under test, drawn off screen into an image. One instance
// can draw several values in turn, so whatever the look-and-feel keeps between drawings is
// exercised as well; a test that needs a clean start makes a new instance.
struct KnobRender
{
    // Declared before the slider, so that it is destroyed after the slider that points to it.
    VareRirivLookAndFeel lf;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };

    KnobRender()
    {
        slider.setRange (0.0, 1.0);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 18);
        slider.setLookAndFeel (&lf);
        slider.setSize (116, 116);
    }
    ~KnobRender() { slider.setLookAndFeel (nullptr); }

    // Draws the slider at a value from 0 to 1. The value is set without notification, and parking
    // is passed as the slider's "isAuto" property, the same one the editor sets on a knob whose
    // AUTO is on.
    juce::Image draw (double value, bool parked)
    {
        slider.setValue (value, juce::dontSendNotification);
        slider.getProperties().set ("isAuto", parked);
        return render (slider);
    }
};

// The knob area of a 116 x 116 slider with its box below is 116 x 98:
// centre (58, 49), ring radius 37.6, face radius 34.78.
constexpr float cx = 58.0f, cy = 49.0f, ringRadius = 37.6f;
// Angles run clockwise from the top, as JUCE's arcs do: the travel goes from 216 to 504 degrees,
// 288 in all, and its middle, 2 pi, points straight up.
constexpr float startAngle = 1.2f * juce::MathConstants<float>::pi;
constexpr float endAngle = 2.8f * juce::MathConstants<float>::pi;

// The pixel at an angle on a circle around the knob's centre. Image y grows downwards, hence the
// minus before the cosine: radius 37.6 at angle 2 pi gives (58, 11), the top of the ring.
juce::Point<int> onCircle (float radius, float angle)
{
    return { juce::roundToInt (cx + radius * std::sin (angle)), juce::roundToInt (cy - radius * std::cos (angle)) };
}

/** How many points along the ring, between two angles, come close to a colour. */
int ringPixelsNear (const juce::Image& image, juce::Colour colour, float from, float to, int tolerance = 6)
{
    // Takes 201 samples, both ends included, and counts samples rather than distinct pixels. The
    // full ring is about 189 pixels long, so neighbouring samples can hit the same pixel, and on a
    // shorter arc they often do.
    int count = 0;
    for (int i = 0; i <= 200; ++i)
    {
        const auto p = onCircle (ringRadius, from + (to - from) * static_cast<float> (i) / 200.0f);
        count += near (image.getPixelAt (p.x, p.y), colour, tolerance) ? 1 : 0;
    }
    return count;
}

const juce::Colour groove (0xFF050505);
// The accent at 35 % over the groove, about (3, 45, 92). The lit colour is opaque, so it needs no
// such blending.
const juce::Colour unlit = groove.overlaidWith (juce::Colour (0x590077FF));
const juce::Colour lit (0xFF71B3FF);
} // namespace

TEST (Drawing, KnobRingLitAndParked)
{
    KnobRender knob;

    const auto empty = knob.draw (0.0, false);
    // The threshold is far below the 201 samples because the ring is dashed, 2.5 drawn and 3 left
    // open: more than half the samples fall in gaps or on blended edges.
    EXPECT_GT (ringPixelsNear (empty, unlit, startAngle, endAngle), 20);
    EXPECT_EQ (ringPixelsNear (empty, lit, startAngle, endAngle), 0);

    // At the end of the travel the lit row covers every unlit segment.
    const auto full = knob.draw (1.0, false);
    EXPECT_GT (ringPixelsNear (full, lit, startAngle, endAngle), 20);
    EXPECT_EQ (ringPixelsNear (full, unlit, startAngle, endAngle, 3), 0);

    // Halfway: lit up to the top, unlit after it.
    const auto half = knob.draw (0.5, false);
    // The value 0.5 ends the lit row at 2 pi. Both checks stay 0.05 pi away from there, about 6
    // pixels or one dash with its gap, so the dash cut off at the end cannot upset either count.
    EXPECT_GT (ringPixelsNear (half, lit, startAngle, 1.95f * juce::MathConstants<float>::pi), 8);
    EXPECT_EQ (ringPixelsNear (half, lit, 2.05f * juce::MathConstants<float>::pi, endAngle), 0);

    // Parked: only the dim ring, and a plain dark pointer at the value's angle.
    const auto parked = knob.draw (1.0, true);
    EXPECT_EQ (ringPixelsNear (parked, lit, startAngle, endAngle), 0);
    EXPECT_GT (ringPixelsNear (parked, unlit, startAngle, endAngle), 20);
    // Radius 22 is near the middle of the pointer, which reaches from about 17.4 to 27.1 from the
    // centre. At the end angle that is pixel (71, 67), in both the parked and the full drawing.
    const auto tip = onCircle (22.0f, endAngle);
    EXPECT_TRUE (near (parked.getPixelAt (tip.x, tip.y), juce::Colour (0xFF222222), 3));
    EXPECT_TRUE (near (full.getPixelAt (tip.x, tip.y), juce::Colour (0xFF78B7FF), 3));
}

TEST (Drawing, KnobFallbackDiscAndDisabledLook)
{
    KnobRender knob;
    const auto withFace = knob.draw (0.3, false);
    EXPECT_FALSE (near (withFace.getPixelAt (58, 49), juce::Colour (0xFF8C9096), 10));

    // A disabled knob must look the same as an enabled one. Every third pixel each way is
    // compared, value box included, and the first mismatch ends the test instead of reporting
    // hundreds.
    knob.slider.setEnabled (false);
    const auto disabled = knob.draw (0.3, false);
    for (int y = 0; y < 116; y += 3)
        for (int x = 0; x < 116; x += 3)
            ASSERT_EQ (disabled.getPixelAt (x, y), withFace.getPixelAt (x, y)) << x << "," << y;

    // The value stays at 0.3, so the missing image has to show even though the knob itself has not
    // moved. Only this test's own look-and-feel loses its image.
    knob.lf.knobImage = {};
    const auto fallback = knob.draw (0.3, false);
    EXPECT_TRUE (near (fallback.getPixelAt (58, 49), juce::Colour (0xFF8C9096), 1));

    // The value box sits one pixel above JUCE's own place for it.
    EXPECT_EQ (knob.lf.getSliderLayout (knob.slider).textBoxBounds, juce::Rectangle<int> (33, 97, 50, 18));
}

TEST (Drawing, KnobValueBoxFillFrameAndText)
{
    KnobRender knob;
    // Makes the box read "0.3"; the range has no interval, so the slider would otherwise show more
    // decimals.
    knob.slider.setNumDecimalPlacesToDisplay (1);
    const auto image = knob.draw (0.3, false);
    const juce::Colour fill (0xE60F1012), frame (0x800077FF);

    // The box at (33, 97, 50, 18): a translucent dark fill, a dim accent frame
    // over it, and the value in the full accent on top.
    EXPECT_TRUE (near (image.getPixelAt (33, 97), fill.overlaidWith (frame), 3))
        << image.getPixelAt (33, 97).toString();
    // The box's last pixel, 33 + 50 - 1 and 97 + 18 - 1, so that the frame is checked at two
    // opposite corners.
    EXPECT_TRUE (near (image.getPixelAt (82, 114), fill.overlaidWith (frame), 3));
    EXPECT_TRUE (near (image.getPixelAt (36, 105), fill)) << image.getPixelAt (36, 105).toString();

    // Counts accent pixels inside the one-pixel frame only: columns 34 to 81 and rows 98 to 113.
    int textPixels = 0;
    for (int y = 98; y < 114; ++y)
        for (int x = 34; x < 82; ++x)
            textPixels += near (image.getPixelAt (x, y), accentBlue, 6) ? 1 : 0;
    EXPECT_GT (textPixels, 10);
}

TEST (Drawing, SelectorOutlineFillAndDisabledText)
{
    VareRirivLookAndFeel lf;
    juce::TextButton selector;
    selector.setName ("COMP MODE");
    selector.setButtonText ("NORMAL");
    selector.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff00aaff));
    selector.setSize (75, 22);

    // Calls the look-and-feel directly, so hovering is just an argument and needs no mouse. The
    // image starts transparent, which lets alpha show how far the outline covers a pixel.
    auto background = [&] (bool hovered)
    {
        juce::Image image (juce::Image::ARGB, 75, 22, true);
        juce::Graphics g (image);
        lf.drawButtonBackground (g, selector, {}, hovered, false);
        return image;
    };
    const auto rest = background (false), hover = background (true);
    EXPECT_EQ (rest.getPixelAt (37, 11), juce::Colour (0xFF002233));
    EXPECT_EQ (hover.getPixelAt (37, 11), juce::Colour (0xFF002233));
    // The outline is brighter and wider when hovered.
    EXPECT_GT (hover.getPixelAt (37, 1).getBlue(), rest.getPixelAt (37, 1).getBlue() + 10);
    // On the outermost row a higher alpha means that the wider outline covers more of it.
    EXPECT_GT (hover.getPixelAt (37, 0).getAlpha(), rest.getPixelAt (37, 0).getAlpha());

    // The highest alpha found anywhere in the text, drawn alone on a transparent image. A pixel
    // fully inside a letter has the text's own opacity: close to 255 when enabled, and half of
    // that, about 128, when disabled.
    auto strongestText = [&]
    {
        juce::Image image (juce::Image::ARGB, 75, 22, true);
        juce::Graphics g (image);
        lf.drawButtonText (g, selector, false, false);
        int alpha = 0;
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 75; ++x)
                alpha = std::max (alpha, static_cast<int> (image.getPixelAt (x, y).getAlpha()));
        return alpha;
    };
    EXPECT_GE (strongestText(), 250);
    selector.setEnabled (false);
    EXPECT_NEAR (strongestText(), 128, 2);
}

TEST (Drawing, LearnButtonSpinsOnlyWhileOn)
{
    VareRirivLookAndFeel lf;
    juce::TextButton learn;
    // Apart from its size, the component ID is all that marks this plain TextButton as the Learn
    // button.
    learn.setComponentID ("AiLearnBtn");
    learn.setClickingTogglesState (true);
    learn.setLookAndFeel (&lf);
    learn.setSize (104, 35);

    // Samples a circle of radius 12 around the button's centre (52, 17.5), one point every 5
    // degrees. Going all the way round makes the count independent of where the spinning arc
    // happens to start.
    auto whiteOnArcRadius = [&]
    {
        const auto image = render (learn);
        int white = 0;
        for (int i = 0; i < 72; ++i)
        {
            const float a = static_cast<float> (i) * juce::MathConstants<float>::twoPi / 72.0f;
            const auto p = juce::Point<float> (52.0f + 12.0f * std::sin (a), 17.5f - 12.0f * std::cos (a)).toInt();
            white += near (image.getPixelAt (p.x, p.y), juce::Colours::white, 40) ? 1 : 0;
        }
        return white;
    };

    EXPECT_EQ (whiteOnArcRadius(), 0);
    learn.setToggleState (true, juce::dontSendNotification);
    const int lit = whiteOnArcRadius();
    EXPECT_GE (lit, 50); // 288 of 360 degrees: about 58 of 72 points
    EXPECT_LE (lit, 64);
    learn.setLookAndFeel (nullptr);
}

TEST (Drawing, MenuItemsAndBackground)
{
    VareRirivLookAndFeel lf;
    auto item = [&] (bool highlighted, bool ticked)
    {
        juce::Image image (juce::Image::ARGB, 200, 30, true);
        juce::Graphics g (image);
        lf.drawPopupMenuItem (g, { 0, 0, 200, 30 }, false, true, highlighted, ticked, false, "NORMAL", {}, nullptr,
                              nullptr);
        return image;
    };

    // The first column, from a given one on, with a pixel of alpha above 60, or -1 if there is
    // none. The limit lies above the highlight's own alpha, 0x33 or 51, so a highlighted row's
    // fill would not count as ink.
    auto firstInkColumn = [] (const juce::Image& image, int from)
    {
        for (int x = from; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 60)
                    return x;
        return -1;
    };

    const auto ticked = item (false, true);
    EXPECT_GE (firstInkColumn (ticked, 0), 5); // the tick, from x 6
    EXPECT_LE (firstInkColumn (ticked, 0), 7);
    EXPECT_GE (firstInkColumn (ticked, 20), 29); // the text, after 24 + 5
    EXPECT_LE (firstInkColumn (ticked, 20), 31);
    // Scanning the unticked item from column 0 shows two things: no tick is drawn, and the text
    // keeps its place whether or not there is one.
    EXPECT_EQ (firstInkColumn (item (false, false), 0), firstInkColumn (ticked, 20));

    const auto highlighted = item (true, false);
    // A spot near the right edge, clear of the short text, so only the highlight can colour it.
    EXPECT_TRUE (near (highlighted.getPixelAt (190, 2), juce::Colour (0x330077FF)));
    EXPECT_EQ (item (false, false).getPixelAt (190, 2).getAlpha(), 0);

    // Plain text is in the accent, highlighted text in white.
    auto textPixelsNear = [] (const juce::Image& image, juce::Colour colour)
    {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 29; x < image.getWidth(); ++x)
                count += near (image.getPixelAt (x, y), colour, 6) ? 1 : 0;
        return count;
    };
    const auto plain = item (false, false);
    EXPECT_GT (textPixelsNear (plain, accentBlue), 10);
    EXPECT_EQ (textPixelsNear (plain, juce::Colours::white), 0);
    EXPECT_GT (textPixelsNear (highlighted, juce::Colours::white), 10);
    EXPECT_EQ (textPixelsNear (highlighted, accentBlue), 0);

    juce::Image menu (juce::Image::ARGB, 100, 90, true);
    {
        juce::Graphics g (menu);
        lf.drawPopupMenuBackground (g, 100, 90);
    }
    EXPECT_TRUE (near (menu.getPixelAt (50, 45), juce::Colour (0xF20F1012)));
    // The left edge carries a border of white at about 10 % over the background.
    EXPECT_TRUE (near (menu.getPixelAt (0, 45), juce::Colour (0xF20F1012).overlaidWith (juce::Colour (0x1AFFFFFF)), 4))
        << menu.getPixelAt (0, 45).toString();
}

TEST (Drawing, AutoTogglesUseTheirImagesOrTheFallback)
{
    VareRirivLookAndFeel lf;
    juce::ToggleButton toggle ("AUTO");
    toggle.setComponentID ("AutoBtn");
    toggle.setLookAndFeel (&lf);
    toggle.setSize (41, 22);

    const auto off = render (toggle);
    toggle.setToggleState (true, juce::dontSendNotification);
    const auto on = render (toggle);
    EXPECT_GT (on.getPixelAt (20, 11).getBrightness(), off.getPixelAt (20, 11).getBrightness() + 0.2f);

    // Without its images the toggle draws a navy box with accent text when on.
    lf.autoOnImage = {};
    // The toggle is still on from above, which is why the lit fallback is expected although only
    // the "on" image was removed. The pixel checked, at x 4, is near the left edge, away from the
    // centred text.
    const auto fallback = render (toggle);
    EXPECT_TRUE (
        near (fallback.getPixelAt (4, 11), juce::Colour (0xFF003366).overlaidWith (juce::Colour (0x4C0077FF))));
    toggle.setLookAndFeel (nullptr);
}

namespace
{
// Compares exact ARGB values, with no tolerance, over the area of the first image; both are
// expected to be the same size.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB() ? 1 : 0;
    return count;
}
} // namespace

TEST (Drawing, ATurnedKnobPaintsExactlyWhatAFreshOnePaints)
{
    // The ring is repainted only where the value moved it: steps both ways,
    // jumps, and the two ends must leave no trace of earlier values.
    KnobRender turned;
    for (const double value : { 0.5, 0.51, 0.52, 0.515, 0.9, 0.2, 0.0, 0.01, 1.0, 0.99, 0.3 })
    {
        SCOPED_TRACE (value);
        // Has no earlier drawing to build on, so it shows what a full paint of this value gives.
        KnobRender fresh;
        EXPECT_EQ (differingPixels (turned.draw (value, false), fresh.draw (value, false)), 0);
    }
}

TEST (Drawing, KnobValueLayerRepaintsExactlyAtAnyPixelScale)
{
    // The dashed rows for an arc from -2.5 radians to the given angle: a wide faint glow and a
    // narrow lit row on top. Both use the same arc and dashes, as the knob's ring does.
    const auto rowsAt = [] (float angle)
    {
        juce::Path arc;
        arc.addCentredArc (40.0f, 40.0f, 30.0f, 30.0f, 0.0f, -2.5f, angle, true);
        const float dashes[] = { 2.5f, 3.0f };
        std::vector<KnobValueLayer::Row> rows (2);
        // The round ends of a stroke 20 wide reach 10 units beyond each dash. A step of 0.05
        // radians moves the arc's end by only 1.5 units, yet it changes pixels well past that, so
        // a repaint limited to the step itself would leave traces of the old glow.
        juce::PathStrokeType (20.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createDashedStroke (rows[0].path, arc, dashes, 2);
        juce::PathStrokeType (5.0f).createDashedStroke (rows[1].path, arc, dashes, 2);
        rows[0].colour = juce::Colour (0x300077FF);
        rows[1].colour = juce::Colour (0xFF71B3FF);
        return rows;
    };
    // Turns the 80 x 80 units of the drawing into 120 x 120 pixels. At 1.5 an odd unit falls in
    // the middle of a pixel, where an area rounded the wrong way would miss a partly covered edge.
    const auto toPixels = juce::AffineTransform::scale (1.5f);

    KnobValueLayer turned;
    // Small steps forward, a jump back, a jump nearly to the far side, then a small step back, all
    // on the one layer that keeps its image.
    for (const float angle : { 0.0f, 0.05f, 0.1f, -1.0f, 2.5f, 2.45f })
    {
        SCOPED_TRACE (angle);
        KnobValueLayer fresh;
        turned.paint (rowsAt (angle), 120, 120, toPixels);
        fresh.paint (rowsAt (angle), 120, 120, toPixels);
        EXPECT_EQ (differingPixels (turned.getImage(), fresh.getImage()), 0);
    }
}

TEST (Drawing, KnobRedrawsItsRingAfterResizing)
{
    KnobRender knob;
    knob.draw (1.0, false);

    // A smaller knob gets its own ring, not the cached one of the larger size:
    // lit segments all lie within the smaller knob's ring.
    knob.slider.setSize (80, 80);
    // The value is still 1.0, so the size alone has to trigger a new ring. The knob area is now 80
    // x 62 with its centre at (40, 31); by the larger knob's proportions the ring lies at 0.8 * 29
    // = 23.2 and ends near 26, inside the limit of 27. The old ring's radius of 37.6 would fall
    // outside it.
    const auto small = knob.draw (1.0, false);
    int litPixels = 0, outside = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            if (near (small.getPixelAt (x, y), lit, 6))
            {
                ++litPixels;
                outside += juce::Point<float> (40.0f, 31.0f).getDistanceFrom ({ (float) x, (float) y }) > 27.0f ? 1 : 0;
            }
    EXPECT_GT (litPixels, 30);
    EXPECT_EQ (outside, 0);
}

namespace
{
/** The knob drawn the direct way, every path and the shadow rebuilt on each
    call; the look-and-feel's cached drawing must give the same pixels.
*/
void drawKnobDirectly (juce::Graphics& g, const juce::Image& faceImage, float position, bool parked)
{
    const float start = startAngle, end = endAngle, angle = start + position * (end - start);
    // Half the knob area's height less 2, 98 / 2 - 2 = 47, from which come the ring radius 0.8 *
    // 47 = 37.6 and the face radius 34.78.
    const float radius = 47.0f, face = 0.74f * radius;
    const float dashes[] = { 2.5f, 3.0f };
    auto arc = [&] (float to)
    {
        juce::Path p;
        p.addCentredArc (cx, cy, 0.8f * radius, 0.8f * radius, 0.0f, start, to, true);
        return p;
    };
    // Returns the outline of the dashes as a path of its own, so callers fill it rather than
    // stroke it.
    auto dashed = [&] (const juce::Path& p, const juce::PathStrokeType& stroke)
    {
        juce::Path out;
        stroke.createDashedStroke (out, p, dashes, 2, {}, 1.0f);
        return out;
    };
    const auto round = [] (float w)
    { return juce::PathStrokeType (w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); };

    g.setColour (juce::Colour (0xFF050505));
    g.strokePath (arc (end), round (7.0f));
    // The dim dashes cover the whole travel whatever the value, and are drawn for a parked knob
    // too.
    g.setColour (juce::Colour (0x590077FF));
    g.fillPath (dashed (arc (end), juce::PathStrokeType (5.5f)));
    if (! parked)
    {
        // Eight layers, wider and fainter outwards, which add up to a glow strongest at the ring.
        // At i = 4, t is 0.5: width 16.5 and alpha 0.04. At i = 8 the alpha reaches 0, so that
        // layer adds nothing.
        for (int i = 1; i <= 8; ++i)
        {
            const float t = static_cast<float> (i) / 8.0f;
            g.setColour (juce::Colour (0xFF0077FF).withAlpha ((1.0f - t) * 0.08f));
            g.fillPath (dashed (arc (angle), round (5.5f + 22.0f * t)));
        }
        // Both rows of dashes begin at the start angle with the same pattern, so the opaque lit
        // ones land exactly on the dim ones up to the value.
        g.setColour (juce::Colour (0xFF71B3FF));
        g.fillPath (dashed (arc (angle), juce::PathStrokeType (5.5f)));
    }
    juce::Path circle;
    circle.addEllipse (cx - face, cy - face, 2.0f * face, 2.0f * face);
    // Comes after the ring and before the face, so the shadow falls on the ring while the face
    // hides its middle.
    juce::DropShadow (juce::Colour (0x99000000), 5, { 0, 3 }).drawForPath (g, circle);
    {
        // Limits the clip to the face; the pointer below is drawn after it is restored.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (circle);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The casts cut to whole pixels: the image goes to (23, 14) at 69 x 69, though the circle
        // starts at 23.22 and 14.22. Rounding differently would shift or rescale the face and show
        // up in the comparison.
        g.drawImage (faceImage, (int) (cx - face), (int) (cy - face), (int) (2.0f * face), (int) (2.0f * face), 0, 0,
                     faceImage.getWidth(), faceImage.getHeight());
    }
    // Built pointing straight up, then turned about the knob's centre when it is stroked.
    juce::Path pointer;
    pointer.startNewSubPath (cx, cy - 0.78f * face);
    pointer.lineTo (cx, cy - 0.5f * face);
    const auto rotation = juce::AffineTransform::rotation (angle, cx, cy);
    if (! parked)
    {
        g.setColour (juce::Colour (0x660077FF));
        g.strokePath (pointer, round (8.75f), rotation);
    }
    g.setColour (juce::Colour (parked ? 0xFF222222 : 0xFF78B7FF));
    g.strokePath (pointer, round (3.5f), rotation);
}
} // namespace

TEST (Drawing, CachedKnobMatchesTheDirectDrawing)
{
    KnobRender knob;

    // Covers an empty ring, a partly lit one, a full one and a parked knob.
    for (const auto& [position, parked] : { std::pair { 0.0, false }, { 0.37, false }, { 1.0, false }, { 0.6, true } })
    {
        SCOPED_TRACE (testing::Message() << position << (parked ? " parked" : ""));
        knob.draw (0.9, false); // a different value first, so the cache has to follow
        const auto cached = knob.draw (position, parked);

        juce::Image direct (juce::Image::ARGB, 116, 116, true);
        {
            juce::Graphics g (direct);
            // Uses the look-and-feel's own face image, so a difference can come only from how the
            // knob is drawn.
            drawKnobDirectly (g, knob.lf.knobImage, static_cast<float> (position), parked);
        }

        // Everything above the value box, which starts at y 97.
        int worst = 0;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 116; ++x)
            {
                const auto a = cached.getPixelAt (x, y), b = direct.getPixelAt (x, y);
                // The largest difference in any one channel, alpha included, over all the pixels
                // compared.
                worst = std::max ({ worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                    std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
            }
        // The faint glow layers are composited in a layer of their own, which
        // rounds differently in 8 bits: a few levels at most, invisible.
        EXPECT_LE (worst, parked || position == 0.0 ? 2 : 8);
    }
}
