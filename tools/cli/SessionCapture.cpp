/*
 * Cuts a stream of takes into fixed-size blocks and feeds each to one analyser. Samples short of a
 * full block wait in the buffer for the next add, so a take's end never forces a short block. Call
 * finish after the last add and before reading the statistics, or that remainder goes unmeasured.
 */
#include "SessionCapture.h"

#include "CliError.h"

#include "dsp/SampleGuard.h"

#include <limits>

SessionCapture::SessionCapture (double sampleRate, int blockSize, juce::int64 totalSamples)
    : block (static_cast<size_t> (blockSize))
{
    // The capture counts samples in 32 bits, as the saved state keeps them.
    constexpr auto countable = static_cast<juce::int64> (std::numeric_limits<int>::max());
    // At 48000 Hz the limit of 2147483647 samples is reported as 12.4 hours.
    if (totalSamples > countable)
        throw CliError ("the takes together are longer than Learn can count at "
                        + juce::String (juce::roundToInt (sampleRate)) + " Hz ("
                        + juce::String (static_cast<double> (countable) / sampleRate / 3600.0, 1) + " hours)");

    analyzer.prepare (sampleRate);

    // Every block counts while the session is loud enough, to its end.
    analyzer.samplesRemaining = std::numeric_limits<int>::max();
}

void SessionCapture::add (const float* samples, int numSamples)
{
    const int blockSize = static_cast<int> (block.size());

    while (numSamples > 0)
    {
        // With blocks of 512 and 500 samples waiting, a take of 100 gives 12 to complete the
        // block, then leaves 88 waiting.
        const int n = juce::jmin (numSamples, blockSize - filled);
        std::copy (samples, samples + n, block.data() + filled);
        filled += n;
        samples += n;
        numSamples -= n;

        if (filled == blockSize)
            captureBlock (blockSize);
    }
}

void SessionCapture::finish()
{
    // A session ending exactly on a block boundary has nothing waiting, so no empty block is
    // measured.
    if (filled > 0)
        captureBlock (filled);
}

void SessionCapture::captureBlock (int numSamples)
{
    float peak = 0.0f;
    silenceNonFiniteSamples (block.data(), numSamples, peak);

    // Read before the analyser runs, since growth in this count is how the listener learns that
    // the block counted.
    const int countedBefore = analyzer.rmsCount;
    analyzer.captureBlock (block.data(), numSamples);
    filled = 0;

    if (blockListener)
        blockListener (peak, analyzer.rmsCount > countedBefore);
}
