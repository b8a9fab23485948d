#pragma once

#include "dsp/LearnAnalyzer.h"

#include <atomic>

/** A set of capture statistics handed from the one thread that writes it to
    any thread that reads it, always as a whole set.

    A sequence lock: the writer makes the sequence odd, stores the numbers and
    makes it even again; a reader that saw the writer at work reads again.
    Neither side blocks and the writer never waits, so the audio thread can
    be the writer. There must be one writer at a time.

    A reader on the audio thread uses tryLoad(), which gives up rather than
    wait for a writer on another thread.
*/
class SharedStatistics
{
public:
    void store (const CaptureStatistics& statistics) noexcept;

    /** The last set stored; waits while a store is under way. */
    CaptureStatistics load() const noexcept;

    /** One attempt: false, and `statistics` untouched, if a store was under way. */
    bool tryLoad (CaptureStatistics& statistics) const noexcept;

private:
    std::atomic<unsigned> sequence { 0 };
    std::atomic<double> totalSumSquares { 0.0 };
    std::atomic<std::int64_t> totalSamplesProcessed { 0 };
    std::atomic<float> detectedPeak { 0.0f };
    std::atomic<int> rmsCount { 0 };
    std::atomic<int> transientCount { 0 };
    std::atomic<float> totalRiseTimeMs { 0.0f };
};
