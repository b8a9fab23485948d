/*
 * Derives threshold, ratio, attack and release from a capture's RMS level, crest (peak minus RMS,
 * in dB) and mean rise time. deriveSuggestion() first asks holdsEnoughSignal(), then takes base
 * values, scales them by the three mode indices and limits each result. Nothing is kept between
 * calls.
 */
#include "dsp/SuggestionRules.h"

#include "dsp/CompressorControl.h"

#include <algorithm>
#include <cmath>

namespace
{
struct CompModeFactors
{
    float ratio, threshold;
};

struct PlayStyleFactors
{
    float release, ratioOffset;
};

constexpr CompModeFactors compModes[] = { { 0.6f, 0.8f }, { 0.85f, 1.0f }, { 1.2f, 1.25f } };
constexpr PlayStyleFactors playStyles[] = { { 1.3f, 0.0f }, { 0.5f, 0.5f }, { 0.9f, 0.0f } };
constexpr float attackFactors[] = { 0.5f, 1.0f, 2.0f };

int modeIndex (int index) noexcept
{
    // The bounds match the three entries of each factor table; a fourth entry needs a new upper
    // bound.
    return std::clamp (index, 0, 2);
}

/** Upper limit first, then the lower one. */
float limit (float value, float lowest, float highest) noexcept
{
    return std::max (lowest, std::min (value, highest));
}

float baseAttackMs (const CaptureStatistics& s, float crest) noexcept
{
    // From three onsets on, their mean rise time is used: 45 ms over 3 gives 15 ms. With fewer,
    // the crest decides, a higher one giving a shorter attack.
    if (s.transientCount > 2)
        return limit (s.totalRiseTimeMs / static_cast<float> (s.transientCount), 0.1f, 200.0f);

    if (crest > 15.0f)
        return 5.0f;

    return crest > 10.0f ? 15.0f : 30.0f;
}

float baseReleaseMs (float crest) noexcept
{
    if (crest < 8.0f)
        return 300.0f;
    if (crest < 12.0f)
        return 200.0f;
    return crest < 16.0f ? 150.0f : 100.0f;
}
} // namespace

float captureRmsDb (const CaptureStatistics& s) noexcept
{
    if (s.totalSamplesProcessed <= 0)
        return CompressorControl::gainToDb (0.0f);

    const auto rms = static_cast<float> (std::sqrt (s.totalSumSquares / static_cast<double> (s.totalSamplesProcessed)));

    // A NaN from damaged statistics stays a NaN.
    return std::isnan (rms) ? rms : CompressorControl::gainToDb (rms);
}

bool holdsEnoughSignal (const CaptureStatistics& s) noexcept
{
    // Written so that a NaN level fails too.
    const float rmsDb = captureRmsDb (s);
    return s.rmsCount > 10 && s.totalSamplesProcessed > 0 && rmsDb >= -60.0f && std::isfinite (rmsDb);
}

std::optional<SuggestedSettings> deriveSuggestion (const CaptureStatistics& s, int compMode, int playStyle,
                                                   int attackMode) noexcept
{
    if (! holdsEnoughSignal (s))
        return std::nullopt;

    const float rmsDb = captureRmsDb (s);

    const float peakDb = CompressorControl::gainToDb (s.detectedPeak);
    float crest = peakDb - rmsDb;
    // A peak below the RMS level counts as crest 0. A crest that is not finite becomes 12, which
    // selects the 150 ms release.
    crest = std::isfinite (crest) ? std::max (crest, 0.0f) : 12.0f;

    const auto& comp = compModes[modeIndex (compMode)];
    const auto& style = playStyles[modeIndex (playStyle)];

    SuggestedSettings result;
    result.attack = limit (baseAttackMs (s, crest) * attackFactors[modeIndex (attackMode)], 0.1f, 100.0f);
    result.release = limit (baseReleaseMs (crest) * style.release, 40.0f, 400.0f);
    // Crest 12 with NORMAL and SLAP: (4 * 0.35 + 1.5) * 0.85 + 0.5 = 2.965.
    result.ratio = limit ((std::max (crest - 8.0f, 0.0f) * 0.35f + 1.5f) * comp.ratio + style.ratioOffset, 2.0f, 12.0f);
    // For a negative level a larger factor lowers the threshold: -20 dB gives -16 with 0.8 and -25
    // with 1.25.
    result.threshold = limit (rmsDb * comp.threshold, -60.0f, -0.1f);

    // Damaged statistics (a NaN rise time, say) must never reach a parameter.
    if (! (std::isfinite (result.attack) && std::isfinite (result.release) && std::isfinite (result.ratio)
           && std::isfinite (result.threshold)))
        return std::nullopt;

    return result;
}
