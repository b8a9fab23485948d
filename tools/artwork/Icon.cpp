// The application icon: the knob of the editor on its dark panel, its ring
// lit in the accent blue, as the menu and the window list show Moray.

#include "Artwork.h"

#include "style/Palette.h"

namespace artwork
{
juce::Image paintAppIcon (const juce::Image& knobFace, int size)
{
    juce::Image icon (juce::Image::ARGB, size, size, true);
    juce::Graphics g (icon);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto s = static_cast<float> (size);
    const auto tile = juce::Rectangle<float> (s, s).reduced (s * 0.04f);
    const float corner = s * 0.18f;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a3036), tile.getX(), tile.getY(),
                                             juce::Colour (0xff0f1114), tile.getX(), tile.getBottom(), false));
    g.fillRoundedRectangle (tile, corner);
    g.setColour (accentBlue.withAlpha (0.55f));
    g.drawRoundedRectangle (tile.reduced (s * 0.01f), corner, juce::jmax (1.0f, s * 0.02f));

    // The ring: a dim track over the knob's travel, lit from its start to two thirds.
    const auto centre = tile.getCentre();
    const float ringRadius = s * 0.33f;
    const float thickness = juce::jmax (1.5f, s * (size <= 32 ? 0.09f : 0.06f));
    const float start = -2.356f, end = 2.356f, lit = start + (end - start) * 0.68f;
    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track, value;
    track.addCentredArc (centre.x, centre.y, ringRadius, ringRadius, 0.0f, start, end, true);
    value.addCentredArc (centre.x, centre.y, ringRadius, ringRadius, 0.0f, start, lit, true);
    g.setColour (juce::Colour (0xff3a3f45));
    g.strokePath (track, stroke);
    g.setColour (accentBlue);
    g.strokePath (value, stroke);

    // The knob face inside the ring, clipped round as the editor draws it.
    const float faceRadius = ringRadius - thickness * 1.4f;
    const auto face = juce::Rectangle<float> (2.0f * faceRadius, 2.0f * faceRadius).withCentre (centre);
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path round;
        round.addEllipse (face);
        g.reduceClipRegion (round);
        g.drawImage (knobFace, face, juce::RectanglePlacement::stretchToFit);
    }

    // The pointer, at the lit end of the ring.
    const auto tip = centre.getPointOnCircumference (faceRadius * 0.85f, lit);
    const auto base = centre.getPointOnCircumference (faceRadius * 0.35f, lit);
    g.setColour (juce::Colours::white);
    g.drawLine ({ base, tip }, juce::jmax (1.0f, s * 0.035f));
    return icon;
}
} // namespace artwork
