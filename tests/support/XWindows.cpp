/*
 * Finds, makes and photographs X windows through Xlib: one function searches the whole window tree
 * for a program's titled window, one creates a window to embed a plug-in in, and one copies what
 * is shown there into an image. The search opens and closes a connection of its own, while the
 * other two work on the caller's and leave it open.
 */
#include "support/XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <functional>

namespace
{
/** The shift that brings a channel's mask down to its lowest bit. */
int shiftOf (unsigned long mask)
{
    // A mask of 0xff0000 gives 16. The test for 0 ends the loop for an empty mask, which has no
    // lowest bit to reach.
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

/** A window property as raw bytes; empty if the window does not have it. */
juce::MemoryBlock propertyOf (Display* display, Window window, const char* name)
{
    // True means look up only: a name that no client has interned gives None instead of a new
    // atom.
    const Atom atom = XInternAtom (display, name, True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (atom == None
        || XGetWindowProperty (display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                               &remaining, &data)
               != Success
        || data == nullptr)
        return {};

    // Xlib hands 32-bit items back as longs.
    const auto itemSize = format == 32 ? sizeof (long) : static_cast<size_t> (format / 8);
    // The block takes a copy, so Xlib's buffer can be freed at once. A single 32-bit item fills
    // sizeof (long) bytes here, which is the size programOf() checks for.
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
        // The title is compared first, so /proc is consulted only for windows that already match
        // it.
        if (propertyOf (display, window, "WM_NAME").toString() == title && programOf (display, window) == program)
            return true;

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        bool found = false;
        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
        {
            // Goes depth first and stops at the first match, but still falls through to free this
            // level's child list.
            for (unsigned int i = 0; i < count && ! found; ++i)
                found = search (children[i]);
            if (children != nullptr)
                XFree (children);
        }
        return found;
    };

    const bool found = search (DefaultRootWindow (display));
    XCloseDisplay (display);
    return found;
}

unsigned long createHostWindow (void* connection, int width, int height)
{
    auto* display = static_cast<Display*> (connection);
    const auto window =
        XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, static_cast<unsigned> (width),
                             static_cast<unsigned> (height), 0, BlackPixel (display, 0), BlackPixel (display, 0));
    int event = 0, error = 0;
    // Without the extension the window is still made and mapped, just not redirected.
    if (XCompositeQueryExtension (display, &event, &error))
        XCompositeRedirectWindow (display, window, CompositeRedirectAutomatic);
    XMapRaised (display, window);
    // Waits until the server has handled the requests, so the window exists before its number is
    // used over another connection.
    XSync (display, False);
    return window;
}

juce::Image captureEmbeddedWindow (void* connection, unsigned long hostWindow)
{
    auto* display = static_cast<Display*> (connection);
    XSync (display, False);

    Window root = 0, parent = 0, *children = nullptr, shown = hostWindow;
    unsigned int count = 0;
    // XQueryTree lists children from bottom to top, so the last one is the topmost.
    if (XQueryTree (display, hostWindow, &root, &parent, &children, &count) != 0 && count > 0)
        shown = children[count - 1];
    if (children != nullptr)
        XFree (children);

    XWindowAttributes attributes;
    // XGetImage on a window that is not viewable raises an X error, which by default ends the
    // process, so the map state is checked first. IsViewable also requires that the window's
    // ancestors are mapped.
    if (XGetWindowAttributes (display, shown, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    auto* pixels = XGetImage (display, shown, 0, 0, static_cast<unsigned> (attributes.width),
                              static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap);
    if (pixels == nullptr)
        return {};

    juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
    // Isolates one channel and moves it down to bit 0: pixel 0x336699 with the mask 0x00ff00
    // leaves 0x6600, and a shift of 8 makes it 0x66.
    const auto channel = [] (unsigned long pixel, unsigned long mask)
    { return static_cast<juce::uint8> ((pixel & mask) >> shiftOf (mask)); };

    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            const auto pixel = XGetPixel (pixels, x, y);
            image.setPixelAt (x, y,
                              juce::Colour (channel (pixel, pixels->red_mask), channel (pixel, pixels->green_mask),
                                            channel (pixel, pixels->blue_mask)));
        }

    XDestroyImage (pixels);
    return image;
}
