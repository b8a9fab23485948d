#pragma once

#include <cstddef>

/** Counts heap allocations made by the current thread while a scope is open.
    The test binary replaces the global operator new to feed it.
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t count() const;

private:
    bool wasCounting;
    std::size_t start;
};
