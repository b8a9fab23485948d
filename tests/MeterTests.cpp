/*
 * Checks a 24-segment meter by its segment rectangles and by the colours it really draws. The
 * tests give a VerticalMeter its size, which lays out the segments, set its level, render it to an
 * image and read one pixel per segment. Kind 1 fills from the left between -60 and 0, while kind 0
 * shows gain reduction and fills from the right, up to 30.
 */
#include "support/EditorAccess.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour body (0xff0f1419);

/** Which of the 24 segments are lit, read from rendered pixels in the lower
    part of each segment (below the highlight strip).
*/
juce::String litSegments (VerticalMeter& meter, juce::Colour litColour)
{
    // The meter must already have its size, since the loop below takes its sampling points from
    // the segments.
    const auto image = render (meter);
    juce::String lit;
    for (const auto& segment : meter.getSegments())
    {
        // Row 17 suits the 25-pixel height used here: segments span rows 3 to 22 and the highlight
        // ends at 10.6.
        const auto pixel = image.getPixelAt (juce::roundToInt (segment.getCentreX()), 17);
        // An unlit segment is the lit colour at alpha 26 of 255 over the body. A pixel matching
        // neither state becomes "?", so a wrong colour cannot pass as unlit.
        lit << (near (pixel, litColour)                                                       ? "#"
                : near (pixel, body.overlaidWith (litColour.withAlpha ((juce::uint8) 26)), 3) ? "."
                                                                                              : "?");
    }
    return lit;
}
} // namespace

TEST (Meter, SegmentGeometry)
{
    VerticalMeter meter (1);
    // No segments exist until the meter is given a size.
    EXPECT_TRUE (meter.getSegments().empty());

    // 24 equal segments fill the meter inside a 3-pixel margin, 1.5 pixels apart.
    for (const auto& [w, h] : { std::pair { 220, 25 }, { 97, 14 } })
    {
        SCOPED_TRACE (testing::Message() << w << " x " << h);
        meter.setSize (w, h);

        const auto& segments = meter.getSegments();
        ASSERT_EQ (segments.size(), 24u);
        EXPECT_FLOAT_EQ (segments.front().getX(), 3.0f);
        // At width 220, 214 pixels less 23 gaps of 1.5 leave 179.5, or about 7.48 per segment.
        EXPECT_NEAR (segments.back().getRight(), static_cast<float> (w - 3), 1e-4f);

        for (size_t i = 0; i < segments.size(); ++i)
        {
            EXPECT_FLOAT_EQ (segments[i].getY(), 3.0f) << i;
            EXPECT_FLOAT_EQ (segments[i].getHeight(), static_cast<float> (h - 6)) << i;
            EXPECT_NEAR (segments[i].getWidth(), segments[0].getWidth(), 1e-4f) << i;
            if (i + 1 < segments.size())
                EXPECT_NEAR (segments[i + 1].getX() - segments[i].getRight(), 1.5f, 1e-4f) << i;
        }
    }
}

TEST (Meter, LightsTheSegmentsItsValueReaches)
{
    const juce::String none (juce::String::repeatedString (".", 24));
    const juce::String all (juce::String::repeatedString ("#", 24));

    struct Case
    {
        int kind;
        float level;
        juce::String expected;
    };

    // The rows sit on the edges of the range. With 60 dB over 24 segments, each step is 2.5 dB;
    // -30 lands exactly on the start of the thirteenth segment, which counts as reached. NaN must
    // light nothing.
    const Case cases[] = {
        { 1, -60.0f, "#" + juce::String::repeatedString (".", 23) },
        { 1, -60.01f, none },
        { 1, -100.0f, none },
        { 1, -30.0f, juce::String::repeatedString ("#", 13) + juce::String::repeatedString (".", 11) },
        { 1, 0.0f, all },
        { 1, std::numeric_limits<float>::quiet_NaN(), none },
        { 0, 0.0f, none },
        { 0, 0.01f, none },
        { 0, 0.02f, juce::String::repeatedString (".", 23) + "#" },
        { 0, 30.0f, all },
        { 0, std::numeric_limits<float>::quiet_NaN(), none },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind " << c.kind << " level " << c.level);
        VerticalMeter meter (c.kind);
        meter.setSize (220, 25);
        meter.level = c.level;

        if (c.kind == 1)
        {
            EXPECT_EQ (litSegments (meter, juce::Colour (0xff0077ff)), c.expected);
            continue;
        }

        // Gain reduction: the seven leftmost segments are orange-red, the rest orange.
        const auto image = render (meter);
        juce::String lit;
        // Filling from the right reaches the leftmost seven last, so only the row at 30 tests the
        // orange-red. Here "." means just "not the lit colour".
        for (size_t i = 0; i < 24; ++i)
        {
            const auto colour = juce::Colour (i < 7 ? 0xffff4500 : 0xffffa500);
            const auto pixel = image.getPixelAt (juce::roundToInt (meter.getSegments()[i].getCentreX()), 17);
            lit << (near (pixel, colour) ? "#" : ".");
        }
        EXPECT_EQ (lit, c.expected);
    }
}

TEST (Meter, LitSegmentsCarryAHighlightStrip)
{
    VerticalMeter meter (1);
    meter.level = 0.0f;
    meter.setSize (220, 25);
    const auto image = render (meter);

    // The top 40 % (7.6 px) of a lit segment carries white at 20 % over the accent.
    const auto highlight = juce::Colour (0xff0077ff).overlaidWith (juce::Colour (0x33ffffff));
    // Column 12 lies in the second segment, which starts at about 11.98. Row 6 falls inside the
    // strip and row 17 below it.
    EXPECT_TRUE (near (image.getPixelAt (12, 6), highlight));
    EXPECT_TRUE (near (image.getPixelAt (12, 17), juce::Colour (0xff0077ff)));
}
