#pragma once

#include "dsp/CaptureStatistics.h"

#include <optional>

/** The four compressor settings that Learn proposes. */
struct SuggestedSettings
{
    float threshold = 0.0f; ///< dB
    float ratio = 0.0f;     ///< n:1
    float attack = 0.0f;    ///< ms
    float release = 0.0f;   ///< ms
};

/** The RMS level of everything a capture measured, in dB (floor -100 dB);
    not a number for damaged statistics.
*/
float captureRmsDb (const CaptureStatistics& statistics) noexcept;

/** True when a capture holds enough signal to propose from: more than ten
    counted samples, and an RMS level of -60 dB or more.
*/
bool holdsEnoughSignal (const CaptureStatistics& statistics) noexcept;

/** What the player is told when a finished capture held too little signal. */
inline constexpr const char* learnFailedTitle = "Learning Failed";
inline constexpr const char* learnFailedMessage =
    "Could not detect sufficient signal or transients.\nPlease play a louder/clearer phrase and try again.";

/** Turns capture statistics into settings, shaped by the three mode indices
    (each 0..2, in the order of dsp/ModeChoices.h; out-of-range indices are
    clamped).

    Returns nothing when the statistics do not hold enough signal
    (holdsEnoughSignal), or give a setting that is not a number.
*/
std::optional<SuggestedSettings> deriveSuggestion (const CaptureStatistics& statistics, int compMode, int playStyle,
                                                   int attackMode) noexcept;
