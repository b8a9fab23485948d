#include "dsp/SampleGuard.h"

#include <limits>

bool silenceNonFiniteSamples (float* samples, int numSamples) noexcept
{
    // A branch-free test that vectorises: NaN fails every comparison, and
    // infinities are beyond the largest float.
    constexpr float largest = std::numeric_limits<float>::max();
    bool replaced = false;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const bool finite = x >= -largest && x <= largest;
        replaced |= ! finite;
        samples[i] = finite ? x : 0.0f;
    }

    return replaced;
}
