/*
 * Paints a rotary knob from back to front: groove, dim segments, glow and lit segments, shadow,
 * face, pointer. The parts that depend on size live in one KnobCache shared by the knobs this
 * look-and-feel draws, while the value-dependent layer is kept per slider inside it. A paint first
 * brings the cache into line with the current geometry, then refreshes the slider's layer if its
 * angle moved, and then draws from both. A parked knob skips the value layer and gets a dark
 * pointer.
 */
#include "style/VareRirivLookAndFeel.h"

#include "style/KnobCache.h"
#include "style/Palette.h"

namespace
{
// Alternating block and gap lengths, so a new block starts every 5.5 units along the arc. The
// count passed to createDashedStroke must match this array.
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

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}
} // namespace

void VareRirivLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                             juce::Slider& slider)
{
    const juce::Rectangle<float> bounds (static_cast<float> (x + 2), static_cast<float> (y + 2),
                                         static_cast<float> (juce::jmax (0, width - 4)),
                                         static_cast<float> (juce::jmax (0, height - 4)));
    const float radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY();
    // Linear between the two end angles: with start 1, end 5 and position 0.25 the value angle is
    // 2.
    const float valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // Ring and face scale with the knob: a 104 px square gives bounds of 100, radius 50, ring
    // radius 40 and face radius 37.
    const float ringRadius = 0.8f * radius;
    const float face = 0.74f * radius;
    // A slider without this property yields an empty var, which converts to false, so it is drawn
    // as a normal knob.
    const bool parked = static_cast<bool> (slider.getProperties()[isAutoProperty]);
    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // Everything that depends only on the knob's size is built once.
    if (knobCache == nullptr)
        knobCache = std::make_unique<KnobCache>();

    auto& cache = *knobCache;
    const KnobCache::Geometry geometry { { x, y, width, height }, rotaryStartAngle, rotaryEndAngle, pixelScale };

    // There is a single geometry for all sliders. The area is in the slider's own coordinates, so
    // knobs of equal size and angles share it, but a knob that differs in any of these replaces
    // the whole cache, including the other sliders' value layers and the resampled face.
    if (! cache.valid || ! (cache.geometry == geometry))
    {
        cache = KnobCache();
        cache.geometry = geometry;
        cache.valid = true;

        const auto track = arcBetween (cx, cy, ringRadius, rotaryStartAngle, rotaryEndAngle);
        // The scale is passed as extra accuracy, so the curves are flattened finely enough for a
        // high-density display.
        roundStroke (7.0f).createStrokedPath (cache.groove, track, {}, pixelScale);
        cache.unlitSegments = segmentsAlong (track, juce::PathStrokeType (5.5f));
        cache.faceCircle.addEllipse (cx - face, cy - face, 2.0f * face, 2.0f * face);

        // The same mask juce::DropShadow renders: the path filled white at
        // the shadow's offset, box-blurred by its radius.
        constexpr int shadowRadius = 5;
        const juce::Point<int> shadowOffset { 0, 3 };
        const auto area =
            (cache.faceCircle.getBounds().getSmallestIntegerContainer() + shadowOffset).expanded (shadowRadius + 1);
        if (area.getWidth() > 2 && area.getHeight() > 2)
        {
            juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
            {
                // The inner scope ends this Graphics before the blur reads the mask, so the
                // drawing into it is finished by then.
                juce::Graphics maskGraphics (mask);
                maskGraphics.setColour (juce::Colours::white);
                // Moves the circle into the mask's own coordinates. With the face top at y = 13,
                // the area starts at 13 + 3 - 6 = 10, the shift is 3 - 10 = -7, and the circle
                // starts at 6, leaving the blur room to spread.
                maskGraphics.fillPath (cache.faceCircle, juce::AffineTransform::translation (
                                                             static_cast<float> (shadowOffset.x - area.getX()),
                                                             static_cast<float> (shadowOffset.y - area.getY())));
            }
            juce::ImageEffects::applySingleChannelBoxBlurEffect (shadowRadius, mask, cache.shadow);
            cache.shadowOrigin = area.getPosition();
        }
    }

    g.setColour (juce::Colour (0xFF050505));
    g.fillPath (cache.groove);

    g.setColour (juce::Colour (0x590077FF));
    g.fillPath (cache.unlitSegments);

    if (! parked)
    {
        // Creates the layer on a slider's first paint. Its angle starts as NaN, which equals
        // nothing, so the test below always renders a new layer.
        auto& layer = cache.values[&slider];

        if (! juce::exactlyEqual (layer.angle, valueAngle))
        {
            layer.angle = valueAngle;

            const auto value = arcBetween (cx, cy, ringRadius, rotaryStartAngle, valueAngle);
            std::vector<KnobValueLayer::Row> rows;

            // The eighth glow row is fully transparent, so it is not drawn.
            for (int i = 1; i < 8; ++i)
            {
                // From the inside out the rows get wider and fainter: i = 1 gives width 8.25 at
                // alpha 0.07, i = 7 gives width 24.75 at alpha 0.01.
                const float t = static_cast<float> (i) / 8.0f;
                rows.push_back ({ segmentsAlong (value, roundStroke (5.5f + 22.0f * t)),
                                  accentBlue.withAlpha ((1.0f - t) * 0.08f) });
            }
            // Last in the list, so it is painted over the glow. It has the width and start of the
            // unlit segments, so the lit blocks fall on the dim ones.
            rows.push_back ({ segmentsAlong (value, juce::PathStrokeType (5.5f)), juce::Colour (0xFF71B3FF) });

            // The layer is sized in physical pixels, at least 1 by 1 so that the image is valid.
            // The transform first moves the knob's corner to the origin and then scales: at scale
            // 2 with x = 10, a point at 15 lands on pixel 10.
            layer.rows.paint (rows, juce::jmax (1, juce::roundToInt (static_cast<float> (width) * pixelScale)),
                              juce::jmax (1, juce::roundToInt (static_cast<float> (height) * pixelScale)),
                              juce::AffineTransform::translation (static_cast<float> (-x), static_cast<float> (-y))
                                  .scaled (pixelScale));
        }

        g.setOpacity (1.0f); // images are drawn at the current colour's opacity
        g.drawImage (layer.rows.getImage(),
                     juce::Rectangle<float> (static_cast<float> (x), static_cast<float> (y), static_cast<float> (width),
                                             static_cast<float> (height)));
    }

    if (cache.shadow.isValid())
    {
        // The final true makes drawImageAt use the image as a mask filled with the current colour,
        // so this colour's alpha sets the shadow's strength.
        g.setColour (juce::Colour (0x99000000));
        g.drawImageAt (cache.shadow, cache.shadowOrigin.x, cache.shadowOrigin.y, true);
    }

    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (cache.faceCircle);

        const int fx = static_cast<int> (cx - face), fy = static_cast<int> (cy - face);
        const int fw = static_cast<int> (2.0f * face), fh = static_cast<int> (2.0f * face);

        if (knobImage.isValid())
        {
            // Resampled once to the drawn size, at the display's pixel density.
            if (cache.faceSource != knobImage.getPixelData() || ! cache.face.isValid())
            {
                cache.faceSource = knobImage.getPixelData();
                const int pw = juce::roundToInt (static_cast<float> (fw) * pixelScale);
                const int ph = juce::roundToInt (static_cast<float> (fh) * pixelScale);
                cache.face = juce::Image (juce::Image::ARGB, juce::jmax (1, pw), juce::jmax (1, ph), true);
                juce::Graphics faceGraphics (cache.face);
                faceGraphics.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                faceGraphics.drawImage (knobImage, 0, 0, pw, ph, 0, 0, knobImage.getWidth(), knobImage.getHeight());
            }

            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (cache.face, fx, fy, fw, fh, 0, 0, cache.face.getWidth(), cache.face.getHeight());
        }
        else
        {
            g.setColour (juce::Colour (0xFF8C9096));
            g.fillPath (cache.faceCircle);
        }
    }

    juce::Path pointer;
    // Built pointing straight up, because JUCE measures arc angles clockwise from the top;
    // rotating by valueAngle then lines the pointer up with the end of the lit arc.
    pointer.startNewSubPath (cx, cy - 0.78f * face);
    pointer.lineTo (cx, cy - 0.5f * face);
    const auto rotation = juce::AffineTransform::rotation (valueAngle, cx, cy);

    if (parked)
    {
        g.setColour (juce::Colour (0xFF222222));
        g.strokePath (pointer, roundStroke (3.5f), rotation);
        return;
    }

    // The wide translucent stroke goes first, so that it shows as a glow around the narrow bright
    // one.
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
