#pragma once

#include <juce_graphics/juce_graphics.h>

/** Inter Regular at the given height in pixels. Every text the editor draws
    itself goes through these two functions; the typefaces are created from
    the embedded font data once per process, on first use.
*/
juce::Font getInterRegularFont (float height);

/** Inter Bold at the given height in pixels. */
juce::Font getInterBoldFont (float height);
