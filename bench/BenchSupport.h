#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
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

/** Pieces of work timed side by side: every round runs each piece once, in
    turn, so that a machine whose speed drifts during the run weighs on all of
    them alike. After one warm-up round, returns each piece's median, in
    seconds.
*/
inline std::vector<double> sideBySideMedianSeconds (const std::vector<std::function<void()>>& works, int rounds)
{
    std::vector<std::vector<double>> times (works.size());

    for (int round = -1; round < rounds; ++round)
        for (size_t i = 0; i < works.size(); ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            works[i]();
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            if (round >= 0)
                times[i].push_back (elapsed.count());
        }

    std::vector<double> medians;
    for (auto& t : times)
    {
        std::sort (t.begin(), t.end());
        medians.push_back (t[t.size() / 2]);
    }
    return medians;
}

/** Seconds of CPU time (wall clock on an idle machine) per second of audio,
    for pieces of work that each process the same audio, timed side by side.
*/
inline std::vector<double> costsPerAudioSecond (const std::vector<std::function<void()>>& processAll,
                                                double audioSeconds, int rounds = 15)
{
    auto costs = sideBySideMedianSeconds (processAll, rounds);
    for (auto& c : costs)
        c /= audioSeconds;
    return costs;
}

/** A figure that has a goal (at most, or at least), and whether this run meets it. */
inline void printGoal (const std::string& what, double figure, double goal, bool atMost = true, const char* unit = "x")
{
    const bool met = atMost ? figure <= goal : figure >= goal;
    std::printf ("  goal: %-50s %7.3f %-2s (%s %.2f: %s)\n", what.c_str(), figure, unit, atMost ? "<=" : ">=", goal,
                 met ? "met" : "NOT met");
}

inline void printRow (const char* what, int blockSize, double cost, double reference)
{
    std::printf ("%-34s %5d  %8.3f us/s  %7.4f %%CPU  x%.3f\n", what, blockSize, cost * 1e6, cost * 100.0,
                 cost / reference);
}
} // namespace bench
