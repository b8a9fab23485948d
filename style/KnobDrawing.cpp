#include "style/VareRirivLookAndFeel.h"

#include "style/Palette.h"

namespace
{
constexpr float segmentDashes[] = { 2.5f, 3.0f };

/** An arc turned into a row of short blocks along it, all starting at its start. */
juce::Path segmentsAlong (const juce::Path& arc, const juce::PathStrokeType& stroke)
{
    juce::Path segments;
    stroke.createDashedStroke (segments, arc, segmentDashes, 2, juce::AffineTransform(), 1.0f);
    return segments;
}

juce::Path arcBetween (float cx, float cy, float radius, float from, float to)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    return arc;
}

const juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}
} // namespace

void VareRirivLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPosProportional, float rotaryStartAngle,
                                             float rotaryEndAngle, juce::Slider& slider)
{
    const juce::Rectangle<float> bounds (static_cast<float> (x + 2), static_cast<float> (y + 2),
                                         static_cast<float> (juce::jmax (0, width - 4)),
                                         static_cast<float> (juce::jmax (0, height - 4)));
    const float radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY();
    const float valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const float ringRadius = 0.8f * radius;
    const float face = 0.74f * radius;
    const bool parked = static_cast<bool> (slider.getProperties()[isAutoProperty]);

    const auto track = arcBetween (cx, cy, ringRadius, rotaryStartAngle, rotaryEndAngle);
    const auto value = arcBetween (cx, cy, ringRadius, rotaryStartAngle, valueAngle);

    g.setColour (juce::Colour (0xFF050505));
    g.strokePath (track, roundStroke (7.0f));

    const juce::PathStrokeType segmentStroke (5.5f);
    g.setColour (juce::Colour (0x590077FF));
    g.fillPath (segmentsAlong (track, segmentStroke));

    if (! parked)
    {
        for (int i = 1; i <= 8; ++i)
        {
            const float t = static_cast<float> (i) / 8.0f;
            g.setColour (accentBlue.withAlpha ((1.0f - t) * 0.08f));
            g.fillPath (segmentsAlong (value, roundStroke (5.5f + 22.0f * t)));
        }

        g.setColour (juce::Colour (0xFF71B3FF));
        g.fillPath (segmentsAlong (value, segmentStroke));
    }

    juce::Path faceCircle;
    faceCircle.addEllipse (cx - face, cy - face, 2.0f * face, 2.0f * face);
    juce::DropShadow (juce::Colour (0x99000000), 5, { 0, 3 }).drawForPath (g, faceCircle);

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (faceCircle);

        if (knobImage.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (knobImage, static_cast<int> (cx - face), static_cast<int> (cy - face),
                         static_cast<int> (2.0f * face), static_cast<int> (2.0f * face), 0, 0, knobImage.getWidth(),
                         knobImage.getHeight());
        }
        else
        {
            g.setColour (juce::Colour (0xFF8C9096));
            g.fillPath (faceCircle);
        }
    }

    juce::Path pointer;
    pointer.startNewSubPath (cx, cy - 0.78f * face);
    pointer.lineTo (cx, cy - 0.5f * face);
    const auto rotation = juce::AffineTransform::rotation (valueAngle, cx, cy);

    if (parked)
    {
        g.setColour (juce::Colour (0xFF222222));
        g.strokePath (pointer, roundStroke (3.5f), rotation);
        return;
    }

    g.setColour (juce::Colour (0x660077FF));
    g.strokePath (pointer, roundStroke (8.75f), rotation);
    g.setColour (juce::Colour (0xFF78B7FF));
    g.strokePath (pointer, roundStroke (3.5f), rotation);
}

juce::Slider::SliderLayout VareRirivLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = LookAndFeel_V4::getSliderLayout (slider);

    // Lift the value box a pixel so it sits on the panel's printed units.
    if (slider.getTextBoxPosition() == juce::Slider::TextBoxBelow)
        layout.textBoxBounds.translate (0, -1);

    return layout;
}
