#pragma once

#include <juce_graphics/juce_graphics.h>

/** True if some window on the X display titled `title` belongs to the
    program, as its _NET_WM_PID says (JUCE, GTK and wxWidgets set it).
*/
bool programShowsWindow (const juce::File& program, const juce::String& title);

/** A host's top-level window for a plug-in's own, mapped, on the given X
    display connection. Its contents are kept off screen (the Composite
    extension's redirection), so a capture shows them even while another
    test's window lies on top. */
unsigned long createHostWindow (void* display, int width, int height);

/** What a host's window shows of the plug-in window embedded in it (its last
    child, or the window itself if it has none), on the given X display
    connection; an invalid image if nothing is shown.
*/
juce::Image captureEmbeddedWindow (void* display, unsigned long hostWindow);
