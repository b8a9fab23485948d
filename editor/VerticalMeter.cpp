/*
 * Draws a row of segments and lights those whose dB threshold the current level reaches. Resizing
 * computes the rectangles and painting only reads them, so before the first resize just the
 * background and border appear. Painting derives the thresholds afresh from each segment's index.
 */
#include "editor/VerticalMeter.h"

#include "style/Palette.h"

VerticalMeter::VerticalMeter (int meterKind) : kind (meterKind)
{
    segments.reserve (numSegments);
}

VerticalMeter::~VerticalMeter() = default;

void VerticalMeter::resized()
{
    segments.clear();

    const float usableWidth = juce::jmax (0.0f, static_cast<float> (getWidth()) - 6.0f);
    const float usableHeight = juce::jmax (0.0f, static_cast<float> (getHeight()) - 6.0f);
    // At a width of 220, 214 usable pixels less 34.5 of gaps leave about 7.48 per segment.
    const float segmentWidth = (usableWidth - 34.5f) / 24.0f; // 23 gaps of 1.5 px
    const float step = segmentWidth + 1.5f;

    for (int i = 0; i < numSegments; ++i)
        segments.emplace_back (3.0f + static_cast<float> (i) * step, 3.0f, segmentWidth, usableHeight);
}

void VerticalMeter::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    g.setColour (juce::Colour (0xff0f1419));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (juce::Colour (0x80000000));
    g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 4.0f, 2.0f);

    const auto n = static_cast<float> (segments.size());

    for (size_t i = 0; i < segments.size(); ++i)
    {
        const auto& segment = segments[i];
        const auto index = static_cast<float> (i);
        float threshold;
        bool lit;
        juce::Colour colour;

        // A NaN level compares false everywhere, so it lights nothing.
        if (isGainReduction())
        {
            // Thresholds fall by 1.25 dB per segment from 28.75 to 0, so 6 dB lights the last
            // five.
            threshold = (n - index - 1.0f) / n * 30.0f;
            // The last threshold is 0, so without the 0.01 floor that segment would glow at rest.
            lit = level >= threshold && level > 0.01f;
            colour = juce::Colour (threshold > 20.0f ? 0xffff4500 : 0xffffa500);
        }
        else
        {
            // Steps of 2.5 dB from -60: a level of -30 dB reaches index 12 and lights 13 segments.
            threshold = index / n * 60.0f - 60.0f;
            lit = level >= threshold;
            colour = accentBlue;
        }

        if (lit)
        {
            g.setColour (colour);
            g.fillRect (segment);
            g.setColour (juce::Colour (0x33ffffff));
            g.fillRect (segment.withHeight (segment.getHeight() * 0.4f));
        }
        else
        {
            g.setColour (colour.withAlpha (static_cast<juce::uint8> (26)));
            g.fillRect (segment);
        }
    }
}
