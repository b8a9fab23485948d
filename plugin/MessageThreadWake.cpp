/*
 * Lets any thread trigger a callback on the message thread through an eventfd watched by JUCE's
 * event loop. The descriptor, the callback and a live flag sit in a shared block that the
 * registered handler co-owns, so a late dispatch still finds valid memory after the object is
 * gone.
 */
#include "plugin/MessageThreadWake.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

MessageThreadWake::MessageThreadWake (std::function<void()> onMessageThread)
{
    shared->callback = std::move (onMessageThread);
    shared->fd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    jassert (shared->fd >= 0);

    if (shared->fd >= 0)
        juce::LinuxEventLoop::registerFdCallback (shared->fd,
                                                  [state = shared] (int)
                                                  {
                                                      // Gone: its descriptor may now be another's.
                                                      if (! state->live.load())
                                                          return;

                                                      std::uint64_t count = 0;
                                                      // Reading resets the counter to zero: three wakes
                                                      // before this point leave 3, and one read takes them
                                                      // all for a single callback.
                                                      if (read (state->fd, &count, sizeof (count)) > 0)
                                                          state->callback();
                                                  });
}

MessageThreadWake::~MessageThreadWake()
{
    stop();
}

void MessageThreadWake::stop() noexcept
{
    // The exchange lets only the first call through, so the destructor can follow an explicit
    // stop() without closing the descriptor twice.
    if (! shared->live.exchange (false) || shared->fd < 0)
        return;

    // Unregistered before closing, so the loop never watches a number the system may hand out
    // again.
    juce::LinuxEventLoop::unregisterFdCallback (shared->fd);
    close (shared->fd);
}

void MessageThreadWake::wake() const noexcept
{
    const std::uint64_t one = 1;
    if (shared->live.load (std::memory_order_relaxed)) [[maybe_unused]]
        const auto written = write (shared->fd, &one, sizeof (one));
}
