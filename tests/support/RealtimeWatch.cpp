/*
 * Counts, per thread, the calls a real-time thread must not make, and lets a scope read its own
 * share. The operator new and delete replacements below pass through record, which adds to a
 * running count that only grows. A scope notes the count when it opens and subtracts it later, so
 * nothing has to be reset between scopes.
 */
#include "support/RealtimeWatch.h"

#include <cstdlib>
#include <new>

namespace
{
// Plain thread-locals: they are read from inside malloc, so nothing here may
// need construction or allocate.
constexpr std::size_t maxNames = 4;
thread_local bool watching = false;
thread_local bool allocationsOnly = false;
thread_local std::size_t violationCount = 0;
// The count when the latest scope opened; names are stored by their distance from it.
thread_local std::size_t namesFrom = 0;
// Only pointers are kept, so a name must outlive the report, as a string literal does.
thread_local const char* names[maxNames] = {};

#ifndef MORAY_WATCH_OPERATOR_NEW
#define MORAY_WATCH_OPERATOR_NEW 1
#endif

#if MORAY_WATCH_LIBC
constexpr bool libcIsWatched = true;
#else
constexpr bool libcIsWatched = false;
#endif

#if MORAY_WATCH_OPERATOR_NEW
void* allocate (std::size_t size) noexcept
{
    // With the C library watched, malloc itself records the call.
    if (! libcIsWatched)
        realtime_watch::record ("operator new", true);

    // malloc (0) may return null, which would look like exhausted memory; operator new must return
    // a real pointer even for size 0.
    return std::malloc (size == 0 ? 1 : size);
}

void release (void* p) noexcept
{
    // Deleting null releases nothing, so it is not counted.
    if (! libcIsWatched && p != nullptr)
        realtime_watch::record ("operator delete", true);

    std::free (p);
}
#endif
} // namespace

void realtime_watch::record (const char* name, bool allocation) noexcept
{
    if (! watching || (allocationsOnly && ! allocation))
        return;

    // With namesFrom at 10, the call at count 13 fills names[3]; the one at 14 is counted but not
    // named.
    if (violationCount - namesFrom < maxNames)
        names[violationCount - namesFrom] = name;

    ++violationCount;
}

ScopedRealtimeWatch::ScopedRealtimeWatch (Watching what)
    : wasWatching (watching), wasAllocationsOnly (allocationsOnly), start (violationCount)
{
    namesFrom = violationCount;
    allocationsOnly = what == Watching::allocations;
    watching = true;
}

ScopedRealtimeWatch::~ScopedRealtimeWatch()
{
    stop();
}

void ScopedRealtimeWatch::stop()
{
    if (stopped)
        return;

    watching = wasWatching;
    allocationsOnly = wasAllocationsOnly;
    // Freezes the result: calls made after this no longer change violations().
    end = violationCount;
    stopped = true;
}

std::size_t ScopedRealtimeWatch::violations() const
{
    return (stopped ? end : violationCount) - start;
}

std::string ScopedRealtimeWatch::report() const
{
    // Building the text allocates on this same thread, which would raise the count while the loop
    // reads it.
    const bool wasOn = watching;
    watching = false;

    std::string text;
    for (std::size_t i = 0; i < violations() && i < maxNames; ++i)
        text += std::string (i == 0 ? "" : ", ") + names[i];
    if (violations() > maxNames)
        text += ", ...";

    watching = wasOn;
    return text;
}

bool ScopedRealtimeWatch::watchesAllocations()
{
    return MORAY_WATCH_OPERATOR_NEW || libcIsWatched;
}

bool ScopedRealtimeWatch::watchesLocksAndSystemCalls()
{
    return libcIsWatched;
}

#if MORAY_WATCH_OPERATOR_NEW
void* operator new (std::size_t size)
{
    if (void* p = allocate (size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (void* p = allocate (size))
        return p;

    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size);
}

void operator delete (void* p) noexcept
{
    release (p);
}

void operator delete[] (void* p) noexcept
{
    release (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}
#endif
