#include "plugin/MessageThreadWake.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

MessageThreadWake::MessageThreadWake (std::function<void()> onMessageThread) : callback (std::move (onMessageThread))
{
    fd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    jassert (fd >= 0);

    if (fd >= 0)
        juce::LinuxEventLoop::registerFdCallback (fd,
                                                  [this] (int)
                                                  {
                                                      std::uint64_t count = 0;
                                                      if (read (fd, &count, sizeof (count)) > 0)
                                                          callback();
                                                  });
}

MessageThreadWake::~MessageThreadWake()
{
    if (fd < 0)
        return;

    juce::LinuxEventLoop::unregisterFdCallback (fd);
    close (fd);
}

void MessageThreadWake::wake() const noexcept
{
    const std::uint64_t one = 1;
    if (fd >= 0) [[maybe_unused]]
        const auto written = write (fd, &one, sizeof (one));
}
