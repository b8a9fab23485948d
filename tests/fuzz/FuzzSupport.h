#pragma once

#include <cstdio>
#include <cstdlib>

/** What the fuzzers share: one target kept across inputs, so that sequences
    of inputs are explored too, and the check that ends a run when a rule
    breaks.
*/
namespace fuzz
{
template <typename Target>
Target& kept()
{
    static Target target;
    return target;
}

inline void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "broken: %s\n", what);
        std::abort();
    }
}
} // namespace fuzz
