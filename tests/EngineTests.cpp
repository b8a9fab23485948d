/*
 * Drives the audio processor through a test harness and compares its output and internal state
 * with values worked out by hand. Tests of gain first hold a constant level until the envelope
 * settles, since the closed-form gain holds only in that state, then read single samples. Others
 * step block by block to follow meters, release choice and decay, or call the control arithmetic
 * directly at its limits. The last two run processing under a real-time watch and then prove that
 * the watch reports the calls it forbids. Settings made between blocks are expected to act in the
 * next block processed.
 */
#include "dsp/CompressorControl.h"
#include "support/ProcessorHarness.h"
#include "support/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace
{
// Amplitude decibels, so the divisor is 20: -20 dB gives 0.1. There is no floor here, unlike the
// control code's dbToGain, which returns exactly 0 at -100 dB.
float dbToLinear (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

/** Closed-form gain of a hard-knee compressor whose envelope has settled on e. */
float steadyGain (float envelope, float thresholdDb, float ratio)
{
    // Above the threshold the output rises by 1/ratio of the input's excess in dB, which as a
    // linear gain is (e/t)^(1/ratio - 1). For e = 0.5 at -20 dB and 4:1, t is 0.1 and the gain is
    // 5^-0.75, about 0.299, so 0.5 comes out near 0.150.
    const float t = dbToLinear (thresholdDb);
    return envelope < t ? 1.0f : std::pow (envelope / t, 1.0f / ratio - 1.0f);
}

/** Settings with neither make-up nor output gain, so the compressor is all
    that acts on the signal.
*/
void plainSettings (ProcessorHarness& h, float thresholdDb, float ratio)
{
    // Make-up has to be switched off explicitly; left alone it adds gain, as OutputGainAndMakeUp
    // shows, and the closed form would no longer match.
    h.set (ParameterIds::autoMakeUp, 0.0f);
    h.set (ParameterIds::output, 0.0f);
    h.set (ParameterIds::threshold, thresholdDb);
    h.set (ParameterIds::ratio, ratio);
}

// Builds a sample source for the harness that ignores the position and so gives a steady level.
// The two levels are captured by value because the closure outlives this call.
auto constant (float left, float right)
{
    return [=] (int channel, juce::int64) { return channel == 0 ? left : right; };
}
} // namespace

// The right channel carries the same level with its sign flipped, so a detector that followed the
// signed value instead of the magnitude would leave it uncompressed and fail.
TEST (Engine, SettlesOnTheClosedFormGain)
{
    struct Case
    {
        float amplitude, thresholdDb, ratio;
    };

    const Case cases[] = {
        { 0.5f, -20.0f, 4.0f },                          // well above threshold
        { 0.9f, -6.0f, 20.0f },  { 0.5f, -20.0f, 1.0f }, // ratio 1 never compresses
        { 0.05f, -20.0f, 8.0f },                         // below threshold passes unchanged
        { 0.0f, -60.0f, 20.0f },                         // silence stays silence
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.amplitude << " at " << c.thresholdDb << " dB, " << c.ratio << ":1");
        // A new harness for each case keeps the envelope of the previous, possibly louder, case
        // from leaking into this one.
        ProcessorHarness h;
        plainSettings (h, c.thresholdDb, c.ratio);

        for (int b = 0; b < 100; ++b)
            h.processBlock (constant (c.amplitude, -c.amplitude));

        const float expected = c.amplitude * steadyGain (c.amplitude, c.thresholdDb, c.ratio);
        // Reading the sample at index 511 requires blocks of at least 512 samples; it comes late
        // in the last block, when the envelope has had the longest time to converge.
        EXPECT_NEAR (h.buffer.getSample (0, 511), expected, 1e-5f);
        EXPECT_NEAR (h.buffer.getSample (1, 511), -expected, 1e-5f);
    }
}

TEST (Engine, CompressesEachChannelByItsOwnEnvelope)
{
    ProcessorHarness h;
    plainSettings (h, -20.0f, 4.0f);

    for (int b = 0; b < 100; ++b)
        h.processBlock (constant (0.5f, 0.05f));

    EXPECT_NEAR (h.buffer.getSample (0, 100), 0.5f * steadyGain (0.5f, -20.0f, 4.0f), 1e-5f);
    // The comparison is exact because 0.05 lies below the threshold of 0.1, where the gain is
    // exactly 1. Detection linked across channels would scale this sample by the left channel's
    // gain of about 0.3.
    EXPECT_EQ (h.buffer.getSample (1, 100), 0.05f);
}

TEST (Engine, MonoInputIsDuplicatedBeforeCompression)
{
    ProcessorHarness h (48000.0, 512, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo());
    plainSettings (h, -20.0f, 4.0f);

    // The second channel arrives holding whatever the host left there; the
    // input must replace it, not add to it.
    for (int b = 0; b < 20; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            // The phase runs on across blocks through b * 512 + i, so no jump at a block edge
            // disturbs the envelope.
            h.buffer.setSample (0, i, 0.6f * std::sin (0.01f * static_cast<float> (b * 512 + i)));
            h.buffer.setSample (1, i, 0.9f);
        }
        // Called directly on the processor, because the junk in the second channel must reach it
        // as written.
        h.processor.processBlock (h.buffer, h.midi);
    }

    EXPECT_LT (h.buffer.getMagnitude (0, 0, 512), 0.5f); // compressed
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (h.buffer.getSample (0, i), h.buffer.getSample (1, i));
}

TEST (Engine, ThresholdChangeActsFromTheNextBlocksFirstSample)
{
    ProcessorHarness h;
    plainSettings (h, -20.0f, 4.0f);

    for (int b = 0; b < 100; ++b)
        h.processBlock (constant (0.5f, 0.5f));

    h.set (ParameterIds::threshold, -10.0f);
    h.processBlock (constant (0.5f, 0.5f));
    // The envelope stays at 0.5 while the threshold moves from 0.1 to about 0.316, so the expected
    // output jumps from about 0.150 to 0.355 at sample 0. A gain that glided to the new setting
    // would miss this.
    EXPECT_NEAR (h.buffer.getSample (0, 0), 0.5f * steadyGain (0.5f, -10.0f, 4.0f), 1e-5f);
}

TEST (Engine, PrepareToPlayClearsTheEnvelope)
{
    ProcessorHarness h;
    plainSettings (h, -20.0f, 4.0f);

    for (int b = 0; b < 100; ++b)
        h.processBlock (constant (0.5f, 0.5f));
    // Guards the premise: settled output is about 0.150, so a value under 0.2 shows there is an
    // envelope to clear. Without it the final check could pass on a processor that never
    // compressed.
    ASSERT_LT (h.buffer.getSample (0, 0), 0.2f);

    // From an envelope of zero, a 10 ms attack needs several samples to reach
    // the threshold, so the first sample passes untouched.
    h.processor.prepareToPlay (48000.0, 512);
    h.processBlock (constant (0.5f, 0.5f));
    EXPECT_EQ (h.buffer.getSample (0, 0), 0.5f);
}

TEST (Engine, ControlArithmeticEdgeValues)
{
    using namespace CompressorControl;

    // Make-up stays at zero for mild settings and for a ratio of 1, however low the threshold, and
    // does not go negative.
    EXPECT_EQ (autoMakeUpDb (-12.0f, 4.0f), 0.0f);
    EXPECT_EQ (autoMakeUpDb (-5.0f, 20.0f), 0.0f);
    EXPECT_EQ (autoMakeUpDb (-60.0f, 1.0f), 0.0f);

    // These values fit a line falling 14.5 ms per dB, from 350 ms at 0 dB through the 205 ms
    // expected at 10 dB in PublishesMetersAndChoosesTheRelease. That line gives about 41.2 ms at
    // 21.3 dB and 38.3 ms at 21.5 dB, so the last two checks straddle the point where the 40 ms
    // floor takes over.
    EXPECT_EQ (autoReleaseMs (0.0f, 0.0f), 350.0f);
    EXPECT_EQ (autoReleaseMs (21.5f, 21.5f), 40.0f);
    EXPECT_GT (autoReleaseMs (21.3f, 21.3f), 40.0f);

    // Each pair brackets a tolerance: a change of 0.05 ms is ignored and 0.2 ms applied for manual
    // release, 0.9 ms ignored and 1.1 ms applied for automatic.
    EXPECT_FALSE (releaseNeedsUpdate (100.05f, 100.0f, manualReleaseToleranceMs));
    EXPECT_TRUE (releaseNeedsUpdate (100.2f, 100.0f, manualReleaseToleranceMs));
    EXPECT_FALSE (releaseNeedsUpdate (205.9f, 205.0f, autoReleaseToleranceMs));
    EXPECT_TRUE (releaseNeedsUpdate (206.1f, 205.0f, autoReleaseToleranceMs));
    // -1 is the value the last applied release holds after prepareToPlay; even the shortest
    // automatic release differs from it by 41 ms, so the first one gets applied.
    EXPECT_TRUE (releaseNeedsUpdate (40.0f, -1.0f, autoReleaseToleranceMs));

    // No reduction is reported below the threshold, and a ratio under 1 yields zero rather than a
    // negative figure.
    EXPECT_EQ (estimateGainReductionDb (-30.0f, -20.0f, 4.0f), 0.0f);
    EXPECT_EQ (estimateGainReductionDb (0.0f, -20.0f, 0.5f), 0.0f);

    // -100 dB stands for silence in both directions: it maps to exactly zero gain, and zero or
    // anything quieter, such as 1e-9 at -180 dB, maps back to it instead of to minus infinity.
    EXPECT_EQ (dbToGain (-100.0f), 0.0f);
    EXPECT_GT (dbToGain (-99.9f), 0.0f);
    EXPECT_EQ (gainToDb (0.0f), -100.0f);
    EXPECT_EQ (gainToDb (1e-9f), -100.0f);
}

TEST (Engine, ReleaseFollowersDecayOverBlocksNotSeconds)
{
    // One full-scale block (10 dB of reduction at -20 dB, 2:1), then silent
    // blocks of 16 samples. The followers decay once per block by their time
    // constant (0.06 s and 0.3 s) taken in samples, so they fall below 10/e dB
    // after that many blocks: 16 times the time constant in audio time, at any
    // rate. Rates of 1000 Hz or less decay as at 44.1 kHz.
    struct Case
    {
        double rate, fastSeconds, slowSeconds;
    };
    // At 48 kHz, 0.06 s is 2880 samples, hence 2880 blocks of 16, or 0.96 s. At 96 kHz both the
    // block count and the rate double, so the time is the same. At 500 Hz the count is taken from
    // 44.1 kHz: 2646 blocks lasting 84.67 s.
    const Case cases[] = {
        { 48000.0, 0.96, 4.8 },
        { 96000.0, 0.96, 4.8 },
        { 500.0, 44100.0 * 0.06 * 16.0 / 500.0, 44100.0 * 0.3 * 16.0 / 500.0 }, // 84.67 s and 423.4 s
    };
    constexpr int blockSize = 16;
    const float target = 10.0f / juce::MathConstants<float>::euler;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz");
        ProcessorHarness h (c.rate, blockSize);
        h.set (ParameterIds::threshold, -20.0f);
        h.set (ParameterIds::ratio, 2.0f);
        h.processBlock (constant (1.0f, 1.0f));
        // Both followers must jump to the full 10 dB within one block of 16 samples, far too short
        // for a 10 ms attack to settle, so the figure reflects the block's level and not the gain
        // applied so far.
        ASSERT_NEAR (h.access.fastGrEnvelope(), 10.0f, 1e-4f);
        ASSERT_NEAR (h.access.slowGrEnvelope(), 10.0f, 1e-4f);

        // -1 marks a crossing not yet seen. If one never comes, the mark survives and fails the
        // comparison below.
        double fastSeconds = -1.0, slowSeconds = -1.0;
        // Twice the expected slow time bounds the loop, so a follower that does not decay ends in
        // a failure and not a hang.
        const auto lastBlock = static_cast<int> (2.0 * c.slowSeconds * c.rate / blockSize);
        for (int b = 1; b <= lastBlock && slowSeconds < 0.0; ++b)
        {
            h.processSilence();
            const double seconds = b * blockSize / c.rate;
            if (fastSeconds < 0.0 && h.access.fastGrEnvelope() < target)
                fastSeconds = seconds;
            if (h.access.slowGrEnvelope() < target)
                slowSeconds = seconds;
        }

        // Single precision over thousands of blocks drifts a few blocks; a
        // wrong rate, per-sample decay or swapped constants miss by far more.
        EXPECT_NEAR (fastSeconds, c.fastSeconds, 0.002 * c.fastSeconds);
        // 0.2 % allows about 6 blocks out of 2880 for the fast follower and about 29 out of 14400
        // for the slow one at 48 kHz.
        EXPECT_NEAR (slowSeconds, c.slowSeconds, 0.002 * c.slowSeconds);
    }
}

TEST (Engine, PublishesMetersAndChoosesTheRelease)
{
    ProcessorHarness h;
    h.set (ParameterIds::threshold, -20.0f);
    h.set (ParameterIds::ratio, 2.0f);

    // A full-scale block: 20 dB over the threshold at 2:1 is 10 dB of reduction.
    h.processBlock (constant (1.0f, 1.0f));
    EXPECT_EQ (h.processor.inputLevelDb.load(), 0.0f);
    EXPECT_NEAR (h.processor.gainReductionDb.load(), 10.0f, 1e-5f);
    EXPECT_NEAR (h.access.fastGrEnvelope(), 10.0f, 1e-5f);
    EXPECT_NEAR (h.access.lastAppliedRelease(), 205.0f, 1e-3f);

    h.processSilence();
    EXPECT_EQ (h.processor.inputLevelDb.load(), -100.0f);
    // The meter falls by a tenth of its value per silent block: 10, 9, then 8.1 dB.
    EXPECT_NEAR (h.processor.gainReductionDb.load(), 9.0f, 1e-5f);
    h.processSilence();
    EXPECT_NEAR (h.processor.gainReductionDb.load(), 8.1f, 1e-5f);

    // Manual release takes over and leaves the followers where they were.
    const float fast = h.access.fastGrEnvelope();
    h.set (ParameterIds::autoRelease, 0.0f);
    h.set (ParameterIds::release, 333.0f);
    h.processSilence();
    EXPECT_EQ (h.access.lastAppliedRelease(), 333.0f);
    // Exact equality, since under manual release the followers are expected to be left alone, not
    // merely to decay slowly.
    EXPECT_EQ (h.access.fastGrEnvelope(), fast);

    h.processor.prepareToPlay (48000.0, 512);
    // Preparing again forgets the applied release, so the next block has to set it anew, but keeps
    // the followers, unlike the envelope that PrepareToPlayClearsTheEnvelope checks.
    EXPECT_EQ (h.access.lastAppliedRelease(), -1.0f);
    EXPECT_EQ (h.access.fastGrEnvelope(), fast);
}

TEST (Engine, OutputGainAndMakeUp)
{
    ProcessorHarness h;
    h.set (ParameterIds::threshold, -30.0f);
    h.set (ParameterIds::ratio, 4.0f);
    h.set (ParameterIds::output, -6.0f);

    // Below the threshold only the gains act: -6 dB plus 8.1 dB of make-up.
    h.processBlock (constant (0.01f, 0.01f));
    // 0.01 is -40 dB, 10 dB under the threshold, so the compressor's own gain is 1. Reading sample
    // 0 also requires both gains to act at once, without a ramp.
    EXPECT_NEAR (h.buffer.getSample (0, 0), 0.01f * dbToLinear (2.1f), 1e-6f);

    h.set (ParameterIds::autoMakeUp, 0.0f);
    h.processBlock (constant (0.01f, 0.01f));
    EXPECT_NEAR (h.buffer.getSample (0, 0), 0.01f * dbToLinear (-6.0f), 1e-6f);
}

TEST (Engine, ProcessBlockIsRealTimeSafeInEveryState)
{
    const std::pair<juce::AudioChannelSet, juce::AudioChannelSet> layouts[] = {
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() },
    };
    // Very short and odd lengths exercise any code that works in groups of samples; 4096 is the
    // largest size the harness is prepared for, and no block may exceed it.
    const int blockSizes[] = { 1, 2, 3, 64, 511, 512, 4096 };

    for (const auto& [in, out] : layouts)
    {
        ProcessorHarness h (44100.0, 4096, in, out);
        const auto layout = in.getDescription();
        juce::int64 position = 0;

        auto check = [&] (const char* state, int n, bool bypassed = false, float badSample = 0.0f)
        {
            h.buffer.setSize (h.buffer.getNumChannels(), n, false, false, true);
            for (int c = 0; c < h.buffer.getNumChannels(); ++c)
                for (int i = 0; i < n; ++i)
                    h.buffer.setSample (c, i, 0.8f * std::sin (0.03f * static_cast<float> (position + i)));
            // NaN compares unequal to zero, so it passes this test and is written; zero means no
            // bad sample.
            if (badSample != 0.0f)
                h.buffer.setSample (0, n / 2, badSample);
            position += n;

            // The watch starts after the buffer is resized and filled, and is stopped before the
            // expectation, whose message may allocate. Only the processing call is measured.
            ScopedRealtimeWatch watch;
            if (bypassed)
                h.processor.processBlockBypassed (h.buffer, h.midi);
            else
                h.processor.processBlock (h.buffer, h.midi);
            watch.stop();
            EXPECT_EQ (watch.violations(), 0u) << layout << ", " << state << ", block " << n << ": " << watch.report();
        };

        for (const bool autoRelease : { true, false })
        {
            h.set (ParameterIds::autoRelease, autoRelease ? 1.0f : 0.0f);
            for (const int n : blockSizes)
                check ("idle", n);

            // Every control moved between blocks, as automation would.
            h.set (ParameterIds::threshold, -30.0f);
            h.set (ParameterIds::ratio, 6.0f);
            h.set (ParameterIds::attack, 3.0f);
            h.set (ParameterIds::release, 400.0f);
            h.set (ParameterIds::output, -3.0f);
            // Make-up is set opposite to automatic release, so the two passes cover both states of
            // each switch.
            h.set (ParameterIds::autoMakeUp, autoRelease ? 0.0f : 1.0f);
            check ("after automation", 512);
            check ("bad samples", 512, false, std::numeric_limits<float>::quiet_NaN());
            check ("bypassed", 512, true);

            h.set (ParameterIds::learn, 1.0f);
            check ("capture starting", 512);
            for (const int n : blockSizes)
                check ("capturing", n);

            // The Learn take recorded at this rate holds 352886 samples, about 87 blocks of 4096.
            // The limit of 200 leaves room and still stops if the capture never completes.
            for (int b = 0; b < 200 && ! h.access.learnComplete(); ++b)
                check ("capturing to the end", 4096);
            ASSERT_TRUE (h.access.learnComplete()) << in.getDescription();
            check ("capture complete", 512);

            h.set (ParameterIds::learn, 0.0f);
            // A flag left true would end the next pass's capture loop before its first block and
            // let the assertion after it pass without a finished capture.
            h.access.learnComplete() = false;
        }
    }
}

// The counterpart of the test above: zero violations there mean something only if the watch does
// notice each kind of call.
TEST (RealtimeWatch, SeesTheCallsItForbids)
{
    // The sanitizer builds have no watch: their runtimes stand where it would.
    if (! ScopedRealtimeWatch::watchesAllocations() && ! ScopedRealtimeWatch::watchesLocksAndSystemCalls())
        GTEST_SKIP() << "no real-time watch in this build";

    // The sink keeps the compiler from eliding an allocation that goes nowhere.
    static void* volatile sink = nullptr;
    std::vector<std::pair<const char*, std::function<void()>>> cases;
    if (ScopedRealtimeWatch::watchesAllocations())
        cases.push_back ({ "operator new", []
                           {
                               sink = new int (1);
                               delete static_cast<int*> (sink);
                           } });
    // Builds can support one kind of watching without the other, so cases are added by capability.
    // HeapBlock belongs here because it takes its memory from malloc, not operator new.
    if (ScopedRealtimeWatch::watchesLocksAndSystemCalls())
    {
        cases.push_back ({ "JUCE heap block", []
                           {
                               juce::HeapBlock<float> block (64);
                               sink = block.get();
                           } });
        cases.push_back ({ "std::mutex", []
                           {
                               std::mutex m;
                               std::lock_guard<std::mutex> lock (m);
                           } });
        cases.push_back ({ "CriticalSection", []
                           {
                               juce::CriticalSection c;
                               const juce::ScopedLock lock (c);
                           } });
        cases.push_back ({ "sleep", [] { juce::Thread::sleep (0); } });
        cases.push_back ({ "yield", [] { juce::Thread::yield(); } });
        // Writing zero bytes prints nothing but still makes the system call.
        cases.push_back ({ "write", []
                           {
                               std::fflush (stdout);
                               (void) ::write (1, "", 0);
                           } });
    }

    for (const auto& [name, call] : cases)
    {
        // The callables were built before the watch starts, so their construction cannot supply
        // the violation. The count need only exceed zero, as one case may make several forbidden
        // calls, such as new followed by delete.
        ScopedRealtimeWatch watch;
        call();
        watch.stop();
        EXPECT_GT (watch.violations(), 0u) << name;
    }
}
