/*
 * Hands capture statistics between threads without a lock: store() brackets its field writes with
 * two steps of one counter, and tryLoad() keeps a set only if that counter was even and had not
 * moved. load() repeats tryLoad() until it succeeds.
 */
#include "dsp/SharedStatistics.h"

#include <thread>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
}

void SharedStatistics::store (const CaptureStatistics& s) noexcept
{
    const auto before = sequence.load (relaxed);
    sequence.store (before + 1, relaxed);
    // Keeps the field stores from showing ahead of the odd count; without it a reader could accept
    // new numbers under the old even count.
    std::atomic_thread_fence (std::memory_order_release);

    totalSumSquares.store (s.totalSumSquares, relaxed);
    totalSamplesProcessed.store (s.totalSamplesProcessed, relaxed);
    detectedPeak.store (s.detectedPeak, relaxed);
    rmsCount.store (s.rmsCount, relaxed);
    transientCount.store (s.transientCount, relaxed);
    totalRiseTimeMs.store (s.totalRiseTimeMs, relaxed);

    sequence.store (before + 2, std::memory_order_release);
}

bool SharedStatistics::tryLoad (CaptureStatistics& statistics) const noexcept
{
    const auto before = sequence.load (std::memory_order_acquire);
    const CaptureStatistics s { totalSumSquares.load (relaxed), totalSamplesProcessed.load (relaxed),
                                detectedPeak.load (relaxed),    rmsCount.load (relaxed),
                                transientCount.load (relaxed),  totalRiseTimeMs.load (relaxed) };
    // Holds the second look at the counter behind the field reads.
    std::atomic_thread_fence (std::memory_order_acquire);

    if ((before & 1u) != 0 || sequence.load (relaxed) != before)
        return false;

    statistics = s;
    return true;
}

CaptureStatistics SharedStatistics::load() const noexcept
{
    CaptureStatistics s;
    while (! tryLoad (s))
        std::this_thread::yield();
    return s;
}
