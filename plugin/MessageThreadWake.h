#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

/** Wakes JUCE's message thread from any thread, the audio thread included,
    to run a callback there: the one way Moray's audio side asks for work on
    the message thread while that thread sleeps.

    wake() is a single non-blocking write to an eventfd that JUCE's event
    loop watches (and, through JUCE's VST3 wrapper, a host's run loop): it
    allocates, locks and logs nothing, and never waits. Wakes that come
    before the callback runs are one wake. Made and destroyed where JUCE's
    message manager lives.
*/
class MessageThreadWake
{
public:
    explicit MessageThreadWake (std::function<void()> onMessageThread);
    ~MessageThreadWake();

    /** Any thread: the callback runs soon on the message thread. */
    void wake() const noexcept;

    /** On the message thread, or with it held (a MessageManagerLock): no
        callback runs after this, not even one the event loop has already
        taken up to call.
    */
    void stop() noexcept;

private:
    // Shared with the event loop's copy of the callback, which may outlive
    // this object by a dispatch.
    struct Shared
    {
        int fd = -1;
        std::atomic<bool> live { true };
        std::function<void()> callback;
    };

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    JUCE_DECLARE_NON_COPYABLE (MessageThreadWake)
};
