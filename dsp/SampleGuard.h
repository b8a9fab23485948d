#pragma once

/** Replaces every sample that is not a finite number (NaN, +/-Inf) with
    silence, in place. One such sample would otherwise stick in the
    compressor's envelope, the Learn filters and statistics, and the meters
    for the rest of the session. Returns true if anything was replaced.

    The same pass measures the samples: peak is raised to the largest
    magnitude left in them, so the block is read once, not twice.
*/
bool silenceNonFiniteSamples (float* samples, int numSamples, float& peak) noexcept;
