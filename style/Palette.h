#pragma once

#include <juce_graphics/juce_graphics.h>

/** The product's one accent colour; every blue in the editor derives from it. */
inline const juce::Colour accentBlue { 0xFF0077FF };
