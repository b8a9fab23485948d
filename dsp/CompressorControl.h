#pragma once

/** The block-level control arithmetic of the compressor: everything that is
    decided once per block rather than once per sample.

    These are plain functions of their arguments so that they can be checked
    without a host or a processor.
*/
namespace CompressorControl
{
/** Level in dB of a linear magnitude, with a floor of -100 dB. */
float gainToDb (float gain) noexcept;

/** Linear gain of a level in dB; -100 dB and below is silence. */
float dbToGain (float db) noexcept;

/** Gain reduction in dB that the static hard-knee curve gives a block whose
    peak is inputDb. Ratios below 1 count as 1, so the result is never negative.
*/
float estimateGainReductionDb (float inputDb, float thresholdDb, float ratio) noexcept;

/** Per-block decay factor of a gain-reduction follower. Sample rates of
    1000 Hz or less fall back to 44100 Hz.
*/
float followerCoefficient (double sampleRate, float timeConstantSeconds) noexcept;

/** Moves a follower to a new estimate: it jumps up at once and decays by
    its coefficient otherwise.
*/
float followGainReduction (float follower, float gainReductionDb, float coefficient) noexcept;

/** The automatic release time in ms for the two followers: 350 ms with no
    reduction, shorter as the weighted reduction grows, within 40..400 ms.
*/
float autoReleaseMs (float fastFollowerDb, float slowFollowerDb) noexcept;

/** True when a release time differs from the one last handed to the
    compressor by more than the given tolerance (ms). Re-applying a value
    resets nothing, but skipping near-identical values saves recomputing the
    compressor's coefficients every block.
*/
bool releaseNeedsUpdate (float releaseMs, float lastAppliedMs, float toleranceMs) noexcept;

/** Make-up gain in dB that automatic make-up adds for a threshold and ratio:
    60 % of the reduction at a point 12 dB below full scale.
*/
float autoMakeUpDb (float thresholdDb, float ratio) noexcept;

/** The next gain-reduction meter value: rises at once, falls by 0.9 per block. */
float meterValue (float previousDb, float gainReductionDb) noexcept;

/** Tolerances for re-applying a release time. */
inline constexpr float autoReleaseToleranceMs = 1.0f;
inline constexpr float manualReleaseToleranceMs = 0.1f;
} // namespace CompressorControl
