// Bad audio, odd sample rates, layouts and block sizes, and parameters
// changed from other threads while audio runs.

#include "dsp/SampleGuard.h"
#include "host/BassSignal.h"
#include "support/AudioChecks.h"
#include "support/ProcessorHarness.h"
#include "support/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

using testing_support::allFinite;
} // namespace

TEST (Reliability, NonFiniteSamplesAreSilenced)
{
    // The largest finite float and the denormal 1e-40 must survive: only NaN and the infinities
    // are replaced.
    float samples[] = { 0.5f, notANumber, -inf, inf, -0.25f, std::numeric_limits<float>::max(), 1e-40f };
    float peak = 0.0f;
    EXPECT_TRUE (silenceNonFiniteSamples (samples, 7, peak));
    EXPECT_EQ (peak, std::numeric_limits<float>::max()); // measured after silencing
    const float expected[] = { 0.5f, 0.0f, 0.0f, 0.0f, -0.25f, std::numeric_limits<float>::max(), 1e-40f };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (samples[i], expected[i]) << i;
    // A second pass finds nothing left to replace, so the result reports a change and not merely a
    // scan.
    EXPECT_FALSE (silenceNonFiniteSamples (samples, 7, peak));
}

TEST (Reliability, OneBadSampleDoesNotPoisonTheSession)
{
    // Two instances hear the same phrase; one also gets bad samples, which
    // must act exactly like silence in their place.
    const auto phrase = bass::render ({ bass::Style::slap, 48000.0, 9.0, 4.0, 0.8f, 5 });
    const float bad[] = { notANumber, inf, -inf };

    ProcessorHarness clean, dirty;
    // With Learn on, the analyzer hears the samples too, and its sums are compared at the end.
    for (auto* h : { &clean, &dirty })
        h->set (ParameterIds::learn, 1.0f);

    // Whole blocks only; a shorter rest of the phrase is left out.
    for (int b = 0; b * 512 + 512 <= static_cast<int> (phrase.size()); ++b)
    {
        auto input = [&] (bool poisoned)
        {
            return [&, poisoned] (int channel, juce::int64 i) -> float
            {
                // Block 7 is hit at sample 100 on the left and 101 on the right with NaN, block 57
                // with inf, block 107 with -inf. The clean instance gets 0.0 at the same spots,
                // not the phrase.
                const bool spot = b % 50 == 7 && i % 512 == 100 + channel;
                if (spot)
                    return poisoned ? bad[(b / 50) % 3] : 0.0f;
                return phrase[static_cast<size_t> (i)];
            };
        };
        clean.processBlock (input (false));
        dirty.processBlock (input (true));

        // Checked first, so that a NaN or infinity is reported as such and not as a byte
        // difference.
        ASSERT_TRUE (allFinite (dirty.buffer)) << "block " << b;
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (
                std::memcmp (dirty.buffer.getReadPointer (c), clean.buffer.getReadPointer (c), 512 * sizeof (float)), 0)
                << "block " << b;
        // The meters are compared in every block, since a bad value could reach them without
        // touching the audio.
        ASSERT_EQ (dirty.processor.inputLevelDb.load(), clean.processor.inputLevelDb.load());
        ASSERT_EQ (dirty.processor.gainReductionDb.load(), clean.processor.gainReductionDb.load());
    }

    const auto a = clean.access.analyzer().getStatistics(), d = dirty.access.analyzer().getStatistics();
    // Two equal infinities would pass the comparison below, so finiteness is checked on its own.
    EXPECT_TRUE (std::isfinite (d.totalSumSquares));
    EXPECT_EQ (d.totalSumSquares, a.totalSumSquares);
    EXPECT_EQ (d.detectedPeak, a.detectedPeak);
    EXPECT_EQ (d.transientCount, a.transientCount);
}

TEST (Reliability, DenormalInputIsFlushedOnlyInsideTheBlock)
{
    // Denormal arithmetic is slow enough on some CPUs to cause dropouts on
    // decaying tails. Inside a block denormals count as zero, so the gain
    // stages turn this input into exact zeros; without the flush the output
    // would be denormal too.
    ProcessorHarness h;
    // 1e-39 is below the smallest normal float, about 1.2e-38. The buffer checked afterwards holds
    // the last of the 20 blocks.
    for (int b = 0; b < 20; ++b)
        h.processBlock ([] (int, juce::int64 i) { return (i % 2 == 0 ? 1.0f : -1.0f) * 1e-39f; });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (h.buffer.getSample (c, i), 0.0f) << "channel " << c << ", sample " << i;
    EXPECT_EQ (h.processor.inputLevelDb.load(), -100.0f);

    // The host's thread gets its own floating-point mode back.
    volatile float tiny = 1e-39f;
    // The volatile operand forces the multiplication to happen at run time. Half of 1e-39 is still
    // a denormal, so zero here would mean that flushing was left on in this thread.
    EXPECT_NE (tiny * 0.5f, 0.0f);
}

TEST (Reliability, SampleRatesLayoutsAndBlockSizes)
{
    const double rates[] = { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 };
    // The three layouts the processor accepts; see AcceptsExactlyThreeLayouts.
    const std::pair<juce::AudioChannelSet, juce::AudioChannelSet> layouts[] = {
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() },
    };

    for (const double rate : rates)
        for (const auto& [in, out] : layouts)
        {
            SCOPED_TRACE (testing::Message()
                          << rate << " Hz " << in.getDescription() << " -> " << out.getDescription());
            ProcessorHarness h (rate, 256, in, out);
            h.set (ParameterIds::learn, 1.0f);
            h.processor.prepareToPlay (rate, 256); // hosts prepare again and again
            h.processor.prepareToPlay (rate, 256);
            h.buffer.setSize (h.buffer.getNumChannels(), 4096); // the test's own buffer, grown beforehand

            // Odd sizes, and blocks larger than announced.
            for (const int n : { 1, 17, 256, 1000, 4096 })
            {
                // Stopped before the checks below, because building their messages may allocate.
                ScopedRealtimeWatch watch;
                h.processBlock ([&] (int, juce::int64 i) { return 0.9f * std::sin (static_cast<float> (i) * 0.07f); },
                                n);
                watch.stop();
                EXPECT_EQ (watch.violations(), 0u) << n << ": " << watch.report();
                ASSERT_TRUE (allFinite (h.buffer)) << n;
                // The input peaks at 0.9, so this allows about 13 dB of gain and catches a runaway
                // output.
                EXPECT_LE (h.buffer.getMagnitude (0, n), 4.0f) << n;
            }
        }
}

TEST (Reliability, AutomationFromOtherThreadsWhileAudioRuns)
{
    ProcessorHarness h (48000.0, 4096);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio (
        [&]
        {
            // Each thread has its own seeded generator, so the values repeat from run to run
            // although the interleaving does not.
            std::mt19937 random (1);
            juce::AudioBuffer<float> buffer (2, 4096);
            juce::MidiBuffer midi;
            while (running)
            {
                const int n = 1 + static_cast<int> (random() % 4096);
                // The last argument keeps the allocated memory, so changing to any size up to 4096
                // does not reallocate.
                buffer.setSize (2, n, false, false, true);
                for (int i = 0; i < n; ++i)
                    buffer.setSample (0, i, 0.7f * std::sin (0.01f * static_cast<float> (i + blocks)));
                buffer.copyFrom (1, 0, buffer, 0, 0, n);
                h.processor.processBlock (buffer, midi);
                EXPECT_TRUE (allFinite (buffer));
                ++blocks;
            }
        });

    auto automate = [&] (unsigned seed)
    {
        std::mt19937 random (seed);
        auto& parameters = h.processor.getParameters();
        for (int i = 0; i < 20000 && running; ++i)
        {
            auto* parameter = parameters[static_cast<int> (random() % static_cast<unsigned> (parameters.size()))];
            // Dividing 0 to 999 by 999 reaches both ends of the range exactly.
            parameter->setValueNotifyingHost (static_cast<float> (random() % 1000) / 999.0f);
        }
    };
    std::thread automationA (automate, 2u), automationB (automate, 3u);
    // Saves and restores the same instance, so whole-state writes compete with the single writes
    // above.
    std::thread state (
        [&]
        {
            for (int i = 0; i < 300 && running; ++i)
            {
                juce::MemoryBlock block;
                h.processor.getStateInformation (block);
                h.processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
            }
        });

    // The writers are joined before audio is told to stop, so blocks keep running during all their
    // writes.
    automationA.join();
    automationB.join();
    state.join();
    running = false;
    audio.join();

    // With hardly any blocks processed, nothing would have raced.
    EXPECT_GT (blocks.load(), 10);

    // Afterwards the instance is in a sound state: last values written are what it saves.
    h.set (ParameterIds::threshold, -12.3f);
    // The random writes may have left Learn on, and a finished capture rewrites the threshold.
    h.set (ParameterIds::learn, 0.0f);
    juce::MemoryBlock block;
    h.processor.getStateInformation (block);
    // A new instance, so the value can only have come from the block.
    ProcessorHarness copy;
    copy.processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_FLOAT_EQ (copy.raw (ParameterIds::threshold), -12.3f);
}
