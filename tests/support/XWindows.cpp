/*
 * Searches the X display's window tree for a window with an exact title whose process runs a given
 * executable. The search goes depth-first from the root window, and each visited window has its
 * title read first; its process id is looked up only when the title matches. Both reads go through
 * the same raw property fetch, where a missing property comes back as an empty block.
 */
#include "support/XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>

namespace
{
/** A window property as raw bytes; empty if the window does not have it. */
juce::MemoryBlock propertyOf (Display* display, Window window, const char* name)
{
    const Atom atom = XInternAtom (display, name, True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    // The length of 1024 counts 32-bit units, so at most 4096 bytes are read. A property the
    // window lacks still returns Success, but with null data, hence the last test.
    if (atom == None
        || XGetWindowProperty (display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                               &remaining, &data)
               != Success
        || data == nullptr)
        return {};

    // Xlib hands 32-bit items back as longs.
    const auto itemSize = format == 32 ? sizeof (long) : static_cast<size_t> (format / 8);
    juce::MemoryBlock bytes (data, count * itemSize);
    XFree (data);
    return bytes;
}

/** The executable behind a window, through the _NET_WM_PID that JUCE sets. */
juce::File programOf (Display* display, Window window)
{
    const auto pid = propertyOf (display, window, "_NET_WM_PID");
    if (pid.getSize() < sizeof (long))
        return {};
    return juce::File ("/proc/" + juce::String (*static_cast<const long*> (pid.getData())) + "/exe").getLinkedTarget();
}

} // namespace

bool programShowsWindow (const juce::File& program, const juce::String& title)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    std::function<bool (Window)> search = [&] (Window window)
    {
        if (propertyOf (display, window, "WM_NAME").toString() == title && programOf (display, window) == program)
            return true;

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        bool found = false;
        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && ! found; ++i)
                found = search (children[i]);
            // Xlib allocates a child list per query, so each level of the recursion frees its own.
            if (children != nullptr)
                XFree (children);
        }
        return found;
    };

    const bool found = search (DefaultRootWindow (display));
    XCloseDisplay (display);
    return found;
}
