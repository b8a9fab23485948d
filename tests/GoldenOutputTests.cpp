// What Moray made of fixed material when these recordings were taken (1.0.4):
// the compressed audio, sample for sample, under automation of every audio
// parameter at several block sizes, and the six statistics of a Learn take.
// Work on the engine's speed must leave both exactly as they are.

#include "host/BassSignal.h"
#include "support/ProcessorHarness.h"
#include "support/StatisticsChecks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
/** FNV-1a over the bit patterns of every sample: any change of any sample shows. */
struct SampleHash
{
    std::uint64_t value = 14695981039346656037ull;

    void add (float sample)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &sample, sizeof (bits));
        for (int byte = 0; byte < 4; ++byte)
        {
            value ^= (bits >> (8 * byte)) & 0xffu;
            value *= 1099511628211ull;
        }
    }
};

std::vector<float> phrase (bass::Style style, double rate, double seconds, unsigned seed)
{
    bass::Phrase spec;
    spec.style = style;
    spec.sampleRate = rate;
    spec.seconds = seconds;
    spec.peak = 0.8f;
    spec.seed = seed;
    return bass::render (spec);
}

/** Stereo bass through the processor, with every audio parameter moved now
    and then, as a host's automation moves them at block boundaries.
*/
std::uint64_t processedHash (int blockSize)
{
    constexpr double rate = 48000.0;
    const auto left = phrase (bass::Style::slap, rate, 6.0, 5);
    const auto right = phrase (bass::Style::finger, rate, 6.0, 6);
    ProcessorHarness h (rate, blockSize);

    // Plain values, cycled through every 4000 samples or so.
    const std::vector<std::pair<const juce::ParameterID*, std::vector<float>>> automation {
        { &ParameterIds::threshold, { -20.0f, -32.5f, -12.0f, -45.0f } },
        { &ParameterIds::ratio, { 4.0f, 8.0f, 2.5f, 20.0f } },
        { &ParameterIds::attack, { 10.0f, 0.5f, 30.0f, 3.0f } },
        { &ParameterIds::release, { 100.0f, 40.0f, 600.0f } },
        { &ParameterIds::output, { 0.0f, -3.5f, 6.0f } },
        { &ParameterIds::autoRelease, { 1.0f, 0.0f, 1.0f, 1.0f, 0.0f } },
        { &ParameterIds::autoMakeUp, { 1.0f, 1.0f, 0.0f } },
    };

    SampleHash hash;
    const int total = static_cast<int> (left.size());
    int step = 0;
    juce::int64 nextChange = 0;

    for (int start = 0; start < total; start += blockSize)
    {
        if (start >= nextChange)
        {
            for (const auto& [id, values] : automation)
                h.set (*id, values[static_cast<size_t> (step) % values.size()]);
            ++step;
            nextChange += 4000;
        }

        const int n = std::min (blockSize, total - start);
        h.processBlock (
            [&] (int channel, juce::int64 i) { return (channel == 0 ? left : right)[static_cast<size_t> (i)]; }, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                hash.add (h.buffer.getSample (c, i));
    }

    return hash.value;
}
} // namespace

TEST (Golden, CompressedAudioIsUnchangedSampleForSample)
{
    const std::pair<int, std::uint64_t> recorded[] = {
        { 64, 7709262009833857084ull },
        { 512, 2500960840592631503ull },
        { 37, 5250100537383948679ull },
    };

    for (const auto& [blockSize, hash] : recorded)
        EXPECT_EQ (processedHash (blockSize), hash) << "blocks of " << blockSize;
}

TEST (Golden, LearnStatisticsAreUnchanged)
{
    struct Take
    {
        double rate;
        int blockSize;
        bass::Style style;
        CaptureStatistics recorded;
    };

    const Take takes[] = {
        { 48000.0, 512, bass::Style::slap, { 13272.579179193612, 384000, 0.857795358f, 384000, 575, 53471.957f } },
        { 44100.0, 97, bass::Style::pick, { 13220.469601885699, 352886, 0.617887139f, 352886, 528, 49382.9336f } },
    };

    for (const auto& take : takes)
    {
        SCOPED_TRACE (juce::String (take.rate) + " Hz, blocks of " + juce::String (take.blockSize));
        const auto input = phrase (take.style, take.rate, 10.0, 9);
        ProcessorHarness h (take.rate, take.blockSize);
        h.set (ParameterIds::learn, 1.0f);

        // Until the capture ends, all of it through the processor's audio path.
        while (h.position + take.blockSize <= static_cast<juce::int64> (input.size()) && ! h.access.learnComplete())
            h.processBlock ([&] (int, juce::int64 i) { return input[static_cast<size_t> (i)]; });
        ASSERT_TRUE (h.access.learnComplete());

        expectSameStatistics (h.access.statistics(), take.recorded);
    }
}
