#pragma once

#include <juce_graphics/juce_graphics.h>

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <vector>

/** A VST3 host's window for a plug-in's editor, as Ardour 7.3 gives one on
    Linux: the view created by the controller, an IPlugFrame of the host's
    that offers the host's run loop (Linux::IRunLoop), and an X11 window of
    the host's on the display that the view is attached to. The calling
    thread is the host's GUI thread: it turns the run loop in pump().

    The view may be created long before it is attached: Ardour creates it
    when it asks whether the plug-in has an editor, before it has a window
    or hands over its run loop.
*/
class Vst3Window final : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop
{
public:
    /** Creates the controller's editor view and gives it this frame. */
    explicit Vst3Window (Steinberg::Vst::IEditController& controller);
    ~Vst3Window();

    bool hasView() const noexcept { return view != nullptr; }

    /** Opens the host's window on the X display and attaches the view to it. */
    bool attach();

    /** Removes the view from the window, as a host closing it does. */
    void remove();

    /** Runs the run loop for this long: the plug-in's file descriptors and timers. */
    void pump (int milliseconds);

    /** What the window shows now; an invalid image if it shows nothing. */
    juce::Image capture() const;

    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView*, Steinberg::ViewRect*) override;
    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

    // Lives as long as the test that owns it; the plug-in's references do not count.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Handler
    {
        Steinberg::Linux::IEventHandler* handler;
        Steinberg::Linux::FileDescriptor fd;
    };
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        juce::uint32 interval, due;
    };

    Steinberg::IPlugView* view = nullptr;
    void* display = nullptr;
    unsigned long window = 0;
    bool attached = false;
    std::vector<Handler> handlers;
    std::vector<Timer> timers;

    JUCE_DECLARE_NON_COPYABLE (Vst3Window)
};
