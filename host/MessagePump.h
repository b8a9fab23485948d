#pragma once

#include <juce_events/juce_events.h>

#include <functional>

#if ! JUCE_MODAL_LOOPS_PERMITTED
#error "Pumping the message loop needs JUCE_MODAL_LOOPS_PERMITTED=1 in the JUCE build that this code links"
#endif

/** Running this thread's message loop for a while, as a host's event loop
    does between its own work: timers, async updates and the messages a hosted
    plug-in posts are delivered meanwhile. Call it on the message thread.
*/
namespace hosting
{
/** Runs the message loop for the given time. */
inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Runs the message loop until the condition holds or the time is up;
    returns whether the condition held.
*/
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        pumpMessages (2);
    }

    return true;
}
} // namespace hosting
