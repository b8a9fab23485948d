#pragma once

#include "style/KnobValueLayer.h"
#include "style/VareRirivLookAndFeel.h"

#include <map>

/** What a knob paint would otherwise rebuild every time: the ring's paths,
    the blurred shadow and the face image resampled to its drawn size. It holds
    exactly what the direct drawing produces, keyed on everything that shapes
    it, so a cached paint draws the same pixels, only faster.
*/
struct VareRirivLookAndFeel::KnobCache
{
    struct Geometry
    {
        juce::Rectangle<int> area;
        float startAngle = 0.0f, endAngle = 0.0f, pixelScale = 1.0f;

        bool operator== (const Geometry& other) const
        {
            return area == other.area && juce::exactlyEqual (startAngle, other.startAngle)
                   && juce::exactlyEqual (endAngle, other.endAngle)
                   && juce::exactlyEqual (pixelScale, other.pixelScale);
        }
    };

    /** What depends on the value: the seven glow rows and the lit segments,
        rendered together into one transparent layer over the knob area.
        Compositing that layer gives the pixels that drawing the rows one by
        one gives, to within rounding.
    */
    struct ValueLayer
    {
        float angle = std::numeric_limits<float>::quiet_NaN();
        KnobValueLayer rows;
    };

    Geometry geometry;
    bool valid = false;

    juce::Path groove;        ///< the groove's stroked outline
    juce::Path unlitSegments; ///< the whole travel as dim segments
    juce::Path faceCircle;
    juce::Image shadow; ///< the blurred mask, as the drop shadow would render it
    juce::Point<int> shadowOrigin;
    juce::Image face; ///< the knob image resampled to the face rectangle
    const juce::ImagePixelData* faceSource = nullptr;

    /** Per knob, since each shows its own value. */
    std::map<const juce::Slider*, ValueLayer> values;
};
