#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// The editor's bitmap artwork, painted in code so that it can be regenerated
// exactly (no randomness beyond fixed seeds) whenever the look changes.
namespace artwork
{
struct Fonts
{
    juce::Typeface::Ptr regular, semiBold, bold;
};

juce::Image paintBackground (const Fonts& fonts);                 // bg.png, 694 x 350
juce::Image paintKnobFace();                                      // knob_face_v3.png, 891 x 893
juce::Image paintAutoButton (const Fonts& fonts, bool on);        // auto_btn_*.png, 44 x 24
juce::Image paintLearnButton (const Fonts& fonts, bool on);       // btn_learn_*.png, 104 x 35
juce::Image paintAppIcon (const juce::Image& knobFace, int size); // icons/moray-<size>.png, size x size

//==============================================================================
// Shared helpers (Surfaces.cpp).

/** Deterministic hash noise in [0, 1): the same inputs give the same texture on every run. */
float hashNoise (int x, int y, unsigned seed);

/** Smooth 1-D value noise in [-1, 1], continuous in t, one independent curve per seed. */
float valueNoise (float t, unsigned seed);

/** Visits every pixel of an opaque image with its coordinates and colour, for texture passes. */
void forEachPixel (juce::Image& image, const std::function<void (int x, int y, juce::Colour&)>& shade);

/** Lays out text so that its capitals are exactly capHeight tall with the baseline at y = 0,
    adding tracking * capHeight between letters. */
juce::Path capsPath (const juce::Typeface::Ptr& face, const juce::String& text, float capHeight, float tracking);

enum class Anchor
{
    left,
    centre,
    right
};

/** Paints text whose capitals sit on `baseline` and start at, are centred on, or end at x. A copy
    one pixel lower in `drop` (dark under light lettering, light under dark) makes it read as
    printed onto the surface rather than floating on it. */
void paintCaps (juce::Graphics& g, const juce::Typeface::Ptr& face, const juce::String& text, float capHeight,
                float tracking, Anchor anchor, float x, float baseline, juce::Colour colour,
                juce::Colour drop = juce::Colours::black.withAlpha (0.55f));

/** Fills everything outside `shape` with near-black so that every image is opaque at its corners. */
void fillOutside (juce::Graphics& g, const juce::Path& shape, juce::Rectangle<float> area, juce::Colour colour);
} // namespace artwork
