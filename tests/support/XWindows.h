#pragma once

#include <juce_core/juce_core.h>

/** True if some window on the X display titled `title` belongs to the
    program, as its _NET_WM_PID says (JUCE, GTK and wxWidgets set it).
*/
bool programShowsWindow (const juce::File& program, const juce::String& title);
