#pragma once

#include "dsp/LearnAnalyzer.h"

#include <optional>

/** The four compressor settings that Learn proposes. */
struct SuggestedSettings
{
    float threshold = 0.0f; ///< dB
    float ratio = 0.0f;     ///< n:1
    float attack = 0.0f;    ///< ms
    float release = 0.0f;   ///< ms
};

/** Turns capture statistics into settings, shaped by the three mode indices
    (compMode: SOFT, NORMAL, HARD; playStyle: FINGER, SLAP, PICK; attackMode:
    FAST, MEDIUM, SLOW; each 0..2, out-of-range indices are clamped).

    Returns nothing when the statistics hold too little signal: ten counted
    samples or fewer, no samples, or an RMS level below -60 dB (or not a
    number at all).
*/
std::optional<SuggestedSettings> deriveSuggestion (const CaptureStatistics& statistics, int compMode, int playStyle,
                                                   int attackMode) noexcept;
