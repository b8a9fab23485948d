/*
 * Plays the host's side of a plug-in editor on X11: it makes the view, embeds it in a window of
 * its own and calls the plug-in back from a run loop that turns only inside pump(). A view can
 * reach that loop by asking its frame, which is this object, for IRunLoop; the descriptors and
 * timers it registers land in two lists that pump() reads. The lists have no lock, so registration
 * and pump() belong on one thread. attach() makes the X connection and window once, and they last
 * until the destructor.
 */
#include "support/Vst3Window.h"

#include "support/XWindows.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <poll.h>

using namespace Steinberg;

namespace
{
Display* asDisplay (void* display)
{
    return static_cast<Display*> (display);
}
} // namespace

Vst3Window::Vst3Window (Vst::IEditController& controller) : view (controller.createView (Vst::ViewType::kEditor))
{
    // The frame is set before attach(), so the view can already ask it for the run loop when
    // attached() is called.
    if (view != nullptr)
        view->setFrame (this);
}

Vst3Window::~Vst3Window()
{
    // Tear-down order matters: the view leaves the window while that still exists, then loses its
    // frame and its reference, and only then do the window and the connection go.
    remove();

    if (view != nullptr)
    {
        view->setFrame (nullptr);
        view->release();
    }

    if (display != nullptr)
    {
        XDestroyWindow (asDisplay (display), window);
        XCloseDisplay (asDisplay (display));
    }
}

bool Vst3Window::attach()
{
    if (view == nullptr || attached)
        return false;

    // After remove() the window is still there, so a second attach() reuses it.
    if (display == nullptr)
    {
        ViewRect size;
        // X rejects a window of zero width or height, so a view without a usable size stops here.
        if (view->getSize (&size) != kResultOk || size.getWidth() <= 0 || size.getHeight() <= 0)
            return false;

        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return false;

        window = createHostWindow (display, size.getWidth(), size.getHeight());
    }

    // The pointer argument carries the window's number itself, not the address of a variable
    // holding it.
    attached = view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID) == kResultOk;
    return attached;
}

void Vst3Window::remove()
{
    if (attached)
        view->removed();
    attached = false;
}

void Vst3Window::pump (int milliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        // Handlers may come and go during a callback: each is called only
        // while it is still registered.
        std::vector<pollfd> fds;
        for (const auto& h : handlers)
            fds.push_back ({ h.fd, POLLIN, 0 });

        // Waits at most 5 ms, so timers are looked at even when no descriptor stirs.
        poll (fds.data(), fds.size(), 5);

        for (const auto& fd : fds)
        {
            if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;

            const auto registered =
                std::find_if (handlers.begin(), handlers.end(), [&fd] (const Handler& h) { return h.fd == fd.fd; });
            if (registered != handlers.end())
                registered->handler->onFDIsSet (fd.fd);
        }

        const auto now = juce::Time::getMillisecondCounter();
        // Due timers are gathered first because onTimer() may register or unregister timers, which
        // would invalidate an iterator into the list. The next due time counts from now, so late
        // ticks are not made up: a 20 ms timer due at 100 and seen at 104 is next due at 124.
        std::vector<Linux::ITimerHandler*> due;
        for (auto& timer : timers)
            if (timer.due <= now)
            {
                timer.due = now + timer.interval;
                due.push_back (timer.handler);
            }

        for (auto* handler : due)
            if (std::any_of (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; }))
                handler->onTimer();
    }
}

juce::Image Vst3Window::capture() const
{
    return display != nullptr ? captureEmbeddedWindow (display, window) : juce::Image();
}

tresult PLUGIN_API Vst3Window::resizeView (IPlugView* resized, ViewRect* size)
{
    if (resized == nullptr || size == nullptr)
        return kInvalidArgument;

    if (display != nullptr)
        XResizeWindow (asDisplay (display), window, static_cast<unsigned> (size->getWidth()),
                       static_cast<unsigned> (size->getHeight()));
    return resized->onSize (size);
}

tresult PLUGIN_API Vst3Window::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;
    handlers.push_back ({ handler, fd });
    return kResultOk;
}

tresult PLUGIN_API Vst3Window::unregisterEventHandler (Linux::IEventHandler* handler)
{
    // Drops every descriptor registered for this handler; an unknown handler still gets kResultOk.
    handlers.erase (std::remove_if (handlers.begin(), handlers.end(),
                                    [handler] (const Handler& h) { return h.handler == handler; }),
                    handlers.end());
    return kResultOk;
}

tresult PLUGIN_API Vst3Window::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    const auto interval = static_cast<juce::uint32> (milliseconds);
    timers.push_back ({ handler, interval, juce::Time::getMillisecondCounter() + interval });
    return kResultOk;
}

tresult PLUGIN_API Vst3Window::unregisterTimer (Linux::ITimerHandler* handler)
{
    timers.erase (
        std::remove_if (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; }),
        timers.end());
    return kResultOk;
}

tresult PLUGIN_API Vst3Window::queryInterface (const TUID iid, void** object)
{
    // The two interfaces are separate bases, so each cast must pick the matching one. FUnknown is
    // a base of both and is answered through IPlugFrame.
    if (std::memcmp (iid, IPlugFrame::iid, sizeof (TUID)) == 0 || std::memcmp (iid, FUnknown::iid, sizeof (TUID)) == 0)
    {
        *object = static_cast<IPlugFrame*> (this);
        return kResultOk;
    }
    if (std::memcmp (iid, Linux::IRunLoop::iid, sizeof (TUID)) == 0)
    {
        *object = static_cast<Linux::IRunLoop*> (this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}
