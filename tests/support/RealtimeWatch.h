#pragma once

#include <cstddef>
#include <string>

/** Watches the current thread, while a scope is open, for the calls that a
    real-time audio thread must never make: heap allocation or release, lock
    and wait operations, and system calls, but the wake of a non-blocking
    eventfd (an 8-byte write that never waits: how the audio side asks for
    work on the message thread).

    Allocations through operator new are seen (except under ThreadSanitizer,
    whose runtime replaces operator new itself). In builds without a
    sanitizer the test program also stands in for the C library's malloc
    family, the pthread lock, condition and semaphore calls, and the common
    system calls (see RealtimeInterposer.cpp), so those are seen too, from the
    plug-in's code, JUCE and the C++ library alike.

    Scopes are not meant to nest.
*/
class ScopedRealtimeWatch
{
public:
    /** What the scope counts: every forbidden call, or heap allocation and
        release alone (for paths where JUCE itself takes a lock).
    */
    enum class Watching
    {
        everything,
        allocations
    };

    explicit ScopedRealtimeWatch (Watching what = Watching::everything);
    ~ScopedRealtimeWatch();

    /** Stops watching before the scope ends, so that reporting a failure is
        not itself counted.
    */
    void stop();

    std::size_t violations() const;

    /** The names of the first few forbidden calls, for a failure message. */
    std::string report() const;

    /** True when heap allocations are watched. */
    static bool watchesAllocations();

    /** True when locks and system calls are watched, not only operator new. */
    static bool watchesLocksAndSystemCalls();

private:
    bool wasWatching, wasAllocationsOnly;
    bool stopped = false;
    std::size_t start, end = 0;
};

namespace realtime_watch
{
/** Records a forbidden call if the calling thread is being watched;
    `allocation` says whether it allocates or releases heap memory.
*/
void record (const char* name, bool allocation = false) noexcept;
} // namespace realtime_watch
