#include "dsp/SampleGuard.h"

#include <algorithm>
#include <cmath>
#include <limits>

bool silenceNonFiniteSamples (float* samples, int numSamples, float& peak) noexcept
{
    // A branch-free test that vectorises: NaN fails every comparison, and
    // infinities are beyond the largest float.
    constexpr float largest = std::numeric_limits<float>::max();
    bool replaced = false;
    float largestMagnitude = peak;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const bool finite = x >= -largest && x <= largest;
        replaced |= ! finite;
        const float y = finite ? x : 0.0f;
        samples[i] = y;
        largestMagnitude = std::max (largestMagnitude, std::abs (y));
    }

    peak = largestMagnitude;
    return replaced;
}
