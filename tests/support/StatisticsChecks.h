#pragma once

#include "dsp/CaptureStatistics.h"

#include <gtest/gtest.h>

/** Expects two captures to hold the same six statistics, to the bit. */
inline void expectSameStatistics (const CaptureStatistics& actual, const CaptureStatistics& expected)
{
    EXPECT_EQ (actual.totalSumSquares, expected.totalSumSquares);
    EXPECT_EQ (actual.totalSamplesProcessed, expected.totalSamplesProcessed);
    EXPECT_EQ (actual.detectedPeak, expected.detectedPeak);
    EXPECT_EQ (actual.rmsCount, expected.rmsCount);
    EXPECT_EQ (actual.transientCount, expected.transientCount);
    EXPECT_EQ (actual.totalRiseTimeMs, expected.totalRiseTimeMs);
}
