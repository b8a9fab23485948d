#include "host/BassSignal.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

/** A 1 kHz sine with a peak of -20 dBFS on the given channel only. */
auto sineOn (int wantedChannel, double sampleRate)
{
    return [=] (int channel, juce::int64 i)
    {
        return channel == wantedChannel
                   ? 0.1f * std::sin (twoPi * 1000.0f * static_cast<float> (static_cast<double> (i) / sampleRate))
                   : 0.0f;
    };
}

/** Feeds an envelope shape straight to the onset detector. */
void pushShape (LearnAnalyzer& analyzer, const std::vector<float>& envelope)
{
    for (const float e : envelope)
        analyzer.pushEnvelope (e);
}

/** A linear rise from 0 to the peak over riseLength samples, then a hold, then a drop. */
std::vector<float> onset (int riseLength, float peak, int hold, float after)
{
    std::vector<float> shape;
    for (int i = 0; i < riseLength; ++i)
        shape.push_back (peak * static_cast<float> (i + 1) / static_cast<float> (riseLength));
    shape.insert (shape.end(), static_cast<size_t> (hold), peak);
    shape.insert (shape.end(), 10, after);
    return shape;
}
} // namespace

TEST (LearnCapture, SteadySineEndsWithThe750thBlock)
{
    ProcessorHarness h;
    h.set (ParameterIds::learn, 1.0f);
    EXPECT_TRUE (h.access.learnStartRequested());
    EXPECT_FALSE (h.access.learnActive());

    for (int b = 1; b < 750; ++b)
    {
        h.processBlock (sineOn (0, 48000.0));
        ASSERT_TRUE (h.access.learnActive()) << "block " << b;
        ASSERT_EQ (h.access.analyzer().rmsCount, b * 512);
    }

    EXPECT_FALSE (h.access.learnComplete());
    h.processBlock (sineOn (0, 48000.0));
    EXPECT_FALSE (h.access.learnActive());
    EXPECT_TRUE (h.access.learnComplete());
    EXPECT_EQ (h.access.analyzer().rmsCount, 750 * 512);
    EXPECT_EQ (h.access.analyzer().totalSamplesProcessed, 750 * 512);

    // The band-limited sine keeps its level: RMS near -23 dBFS, peak near -20.
    const auto& a = h.access.analyzer();
    const double rms = std::sqrt (a.totalSumSquares / static_cast<double> (a.totalSamplesProcessed));
    EXPECT_NEAR (20.0 * std::log10 (rms), -23.0, 0.5);
    EXPECT_NEAR (20.0f * std::log10 (a.detectedPeak), -20.0f, 0.6f);

    // Further blocks measure nothing more.
    h.processBlock (sineOn (0, 48000.0));
    EXPECT_EQ (h.access.analyzer().rmsCount, 750 * 512);
}

TEST (LearnCapture, SilenceOrASecondChannelNeverEndsTheCapture)
{
    for (const int channel : { -1, 1 })
    {
        ProcessorHarness h;
        h.set (ParameterIds::learn, 1.0f);

        for (int b = 0; b < 1000; ++b)
            h.processBlock (sineOn (channel, 48000.0));

        EXPECT_TRUE (h.access.learnActive());
        EXPECT_EQ (h.access.analyzer().rmsCount, 0);
        EXPECT_EQ (h.access.analyzer().samplesRemaining, 384000);
        EXPECT_EQ (h.access.analyzer().detectedPeak, 0.0f);
    }
}

TEST (LearnCapture, SwitchedOffBeforeAnyBlockNeverStarts)
{
    // On and off again while no audio runs: the blocks that follow capture nothing.
    ProcessorHarness h;
    h.set (ParameterIds::learn, 1.0f);
    h.set (ParameterIds::learn, 0.0f);

    for (int b = 0; b < 800; ++b)
        h.processBlock (sineOn (0, 48000.0));

    EXPECT_FALSE (h.access.learnActive());
    EXPECT_FALSE (h.access.learnComplete());
    EXPECT_EQ (h.access.analyzer().rmsCount, 0);
}

TEST (LearnCapture, RestartsFromZero)
{
    ProcessorHarness h;
    h.set (ParameterIds::learn, 1.0f);
    for (int b = 0; b < 10; ++b)
        h.processBlock (sineOn (0, 48000.0));

    // Off then on: the next block starts over.
    h.set (ParameterIds::learn, 0.0f);
    EXPECT_FALSE (h.access.learnActive());
    h.processBlock (sineOn (0, 48000.0));
    EXPECT_EQ (h.access.analyzer().rmsCount, 10 * 512); // nothing measured while off

    h.set (ParameterIds::learn, 1.0f);
    h.processBlock (sineOn (0, 48000.0));
    EXPECT_EQ (h.access.analyzer().rmsCount, 512);

    // prepareToPlay mid-capture zeroes the count; the capture goes on.
    h.processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (h.access.analyzer().rmsCount, 0);
    EXPECT_EQ (h.access.analyzer().samplesRemaining, 352800);
    EXPECT_TRUE (h.access.learnActive());
    h.processBlock (sineOn (0, 44100.0));
    EXPECT_EQ (h.access.analyzer().rmsCount, 512);
}

TEST (LearnCapture, OnsetDetectorMeasuresRiseTimes)
{
    struct Case
    {
        const char* what;
        std::vector<float> envelope;
        int transients;
        float riseMs;
    };

    // At 48 kHz: a linear rise over 600 samples passes 10 % at 60 and 90 % at 540.
    const Case cases[] = {
        { "480-sample 10-90 % onset", onset (600, 1.0f, 0, 0.5f), 1, 10.0f },
        { "falls within 20 ms of its peak", onset (600, 1.0f, 900, 0.5f), 1, 10.0f },
        { "swell held past 20 ms", onset (600, 1.0f, 1000, 0.5f), 0, 0.0f },
        { "below the 0.005 gate", onset (600, 0.0049f, 0, 0.001f), 0, 0.0f },
        { "slower than the 200 ms history", onset (12000, 1.0f, 0, 0.5f), 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LearnAnalyzer analyzer;
        analyzer.prepare (48000.0);
        pushShape (analyzer, std::vector<float> (100, 0.0f));
        pushShape (analyzer, c.envelope);

        EXPECT_EQ (analyzer.transientCount, c.transients);
        EXPECT_NEAR (analyzer.totalRiseTimeMs, c.riseMs, 1e-3f);
        EXPECT_EQ (analyzer.detectState, LearnAnalyzer::DetectState::Idle);
    }
}

TEST (LearnCapture, MeasuresPluckedNotes)
{
    // Real onsets through the filters: every style yields timed onsets, and
    // a slap rises faster than a finger pluck.
    float meanRise[3] = {};
    int i = 0;

    for (const auto style : { bass::Style::finger, bass::Style::slap, bass::Style::pick })
    {
        LearnAnalyzer analyzer;
        analyzer.prepare (48000.0);
        const auto samples = bass::render ({ style, 48000.0, 4.0, 4.0, 0.5f, 7 });
        analyzer.captureBlock (samples.data(), static_cast<int> (samples.size()));

        ASSERT_GT (analyzer.transientCount, 2);
        meanRise[i++] = analyzer.totalRiseTimeMs / static_cast<float> (analyzer.transientCount);
    }

    EXPECT_LT (meanRise[1], meanRise[0]);
    EXPECT_LT (meanRise[1], meanRise[2]);
}

TEST (LearnCapture, LowAndOddSampleRatesStaySound)
{
    // At 9000 Hz or less the 4500 Hz low-pass cannot exist; it is bypassed,
    // and the capture still measures and ends.
    for (const double rate : { 4.0, 50.0, 8000.0, 9000.0, 9001.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        LearnAnalyzer analyzer;
        analyzer.prepare (rate);
        std::vector<float> block (512);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = 0.1f * std::sin (twoPi * 0.05f * static_cast<float> (i));

        for (int b = 0; b < 20000 && ! analyzer.isCaptureComplete(); ++b)
            analyzer.captureBlock (block.data(), 512);

        EXPECT_TRUE (analyzer.isCaptureComplete());
        EXPECT_TRUE (std::isfinite (analyzer.totalSumSquares));
        EXPECT_GT (analyzer.totalSumSquares, 0.0);
        EXPECT_TRUE (std::isfinite (analyzer.detectedPeak));
        EXPECT_LE (analyzer.detectedPeak, 0.2f);
    }
}
