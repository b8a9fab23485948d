#include "dsp/SampleGuard.h"

#include <cstdint>
#include <cstring>

namespace
{
std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}
} // namespace

bool silenceNonFiniteSamples (float* samples, int numSamples, float& peak) noexcept
{
    // On the samples' bits, so that it vectorises: a float is finite when its
    // exponent is not all ones, and the magnitude of a finite float orders as
    // the bits of its absolute value do, so the peak is an integer maximum.
    constexpr std::uint32_t signBit = 0x80000000u, infinity = 0x7f800000u;
    std::uint32_t replaced = 0;
    std::uint32_t largestBits = bitsOf (peak) & ~signBit;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        const std::uint32_t magnitude = bits & ~signBit;
        const std::uint32_t keep = magnitude < infinity ? ~0u : 0u;
        replaced |= ~keep;
        bits &= keep;
        std::memcpy (samples + i, &bits, sizeof (bits));
        const std::uint32_t kept = magnitude & keep;
        largestBits = kept > largestBits ? kept : largestBits;
    }

    std::memcpy (&peak, &largestBits, sizeof (peak));
    return replaced != 0;
}
