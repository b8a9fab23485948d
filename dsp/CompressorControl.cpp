/*
 * Stateless arithmetic: the caller keeps the followers, the last applied release and the meter
 * value, and passes them back in. Estimated gain reduction drives the followers, and two of those
 * set the automatic release time.
 */
#include "dsp/CompressorControl.h"

#include <cmath>

namespace CompressorControl
{
float gainToDb (float gain) noexcept
{
    constexpr float floorDb = -100.0f;
    // Testing first keeps zero and negative gains out of log10; NaN also fails the test and gives
    // the floor.
    return gain > 0.0f ? std::fmax (20.0f * std::log10 (gain), floorDb) : floorDb;
}

float dbToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}

float estimateGainReductionDb (float inputDb, float thresholdDb, float ratio) noexcept
{
    // Negated so that a NaN level yields no reduction.
    if (! (inputDb > thresholdDb))
        return 0.0f;

    const float r = ratio > 1.0f ? ratio : 1.0f;
    return (inputDb - thresholdDb) * (1.0f - 1.0f / r);
}

float followerCoefficient (double sampleRate, float timeConstantSeconds) noexcept
{
    const float fs = sampleRate > 1000.0 ? static_cast<float> (sampleRate) : 44100.0f;
    return std::exp (-1.0f / (fs * timeConstantSeconds));
}

float followGainReduction (float follower, float gainReductionDb, float coefficient) noexcept
{
    return gainReductionDb > follower ? gainReductionDb : follower * coefficient;
}

float autoReleaseMs (float fastFollowerDb, float slowFollowerDb) noexcept
{
    const float weighted = 0.7f * fastFollowerDb + 0.3f * slowFollowerDb;
    // A weighted 10 dB gives 350 - 145 = 205 ms; the 40 ms limit takes over above about 21.4 dB.
    const float release = 350.0f - weighted * 290.0f / 20.0f;

    if (release < 40.0f)
        return 40.0f;

    return release < 400.0f ? release : 400.0f;
}

bool releaseNeedsUpdate (float releaseMs, float lastAppliedMs, float toleranceMs) noexcept
{
    return std::fabs (releaseMs - lastAppliedMs) > toleranceMs;
}

float autoMakeUpDb (float thresholdDb, float ratio) noexcept
{
    const float belowReference = -12.0f - thresholdDb;
    // For -20 dB at 4:1 this is 0.75 * 8 * 0.6 = 3.6 dB; thresholds from -12 dB up get none.
    return belowReference > 0.0f ? (1.0f - 1.0f / ratio) * belowReference * 0.6f : 0.0f;
}

float meterValue (float previousDb, float gainReductionDb) noexcept
{
    return gainReductionDb > previousDb ? gainReductionDb : previousDb * 0.9f;
}
} // namespace CompressorControl
