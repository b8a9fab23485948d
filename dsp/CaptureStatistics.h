#pragma once

#include <cstdint>

/** The six numbers a Learn capture produces. They are all the suggestion rules
    need, and all that the saved state keeps of a capture.
*/
struct CaptureStatistics
{
    double totalSumSquares = 0.0;
    std::int64_t totalSamplesProcessed = 0;
    float detectedPeak = 0.0f;
    int rmsCount = 0;       ///< samples counted towards the capture
    int transientCount = 0; ///< rises of the envelope (several per note)
    float totalRiseTimeMs = 0.0f;
};
