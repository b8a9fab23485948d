#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench
{
/** The median duration of several runs of the same work, in seconds, after
    one run that warms caches and lazy set-up.
*/
inline double medianSeconds (const std::function<void()>& work, int runs)
{
    std::vector<double> times;
    work();

    for (int r = 0; r < runs; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        times.push_back (elapsed.count());
    }

    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

/** Seconds of CPU time (wall clock on an idle machine) per second of audio:
    the median of several runs of the same work.
*/
inline double costPerAudioSecond (const std::function<void()>& processAll, double audioSeconds, int runs = 7)
{
    return medianSeconds (processAll, runs) / audioSeconds;
}

inline void printRow (const char* what, int blockSize, double cost, double reference)
{
    std::printf ("%-34s %5d  %8.3f us/s  %7.4f %%CPU  x%.3f\n", what, blockSize, cost * 1e6, cost * 100.0,
                 cost / reference);
}
} // namespace bench
