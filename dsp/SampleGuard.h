#pragma once

/** Replaces every sample that is not a finite number (NaN, +/-Inf) with
    silence, in place. One such sample would otherwise stick in the
    compressor's envelope, the Learn filters and statistics, and the meters
    for the rest of the session. Returns true if anything was replaced.
*/
bool silenceNonFiniteSamples (float* samples, int numSamples) noexcept;
