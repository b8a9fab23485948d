#pragma once

#include <juce_events/juce_events.h>

/** JUCE's message loop for plug-ins whose host drives none: a thread that
    dispatches JUCE's messages (the processor's and the window's timers,
    asynchronous updates, the window's X events) as they come, and sleeps
    while none does. One for the whole process, shared by every instance
    through juce::SharedResourcePointer.

    While a host drives the events itself (an LV2 host calling its window's
    idle function), a HostDriven holds the thread still and the host's thread
    is JUCE's message thread.
*/
class PluginMessageThread final : private juce::Thread
{
public:
    PluginMessageThread();
    ~PluginMessageThread() override;

    /** The calling thread takes JUCE's messages over for as long as this
        lives; shared, like the message thread, by every window open at once.
    */
    class HostDriven
    {
    public:
        HostDriven();
        ~HostDriven();

        /** Dispatches every message waiting, on the calling thread. */
        void dispatchPending();

    private:
        juce::SharedResourcePointer<PluginMessageThread> thread;

        JUCE_DECLARE_NON_COPYABLE (HostDriven)
    };

private:
    void run() override;
    void begin();
    void end();

    juce::WaitableEvent started;

    JUCE_DECLARE_NON_COPYABLE (PluginMessageThread)
};
