#pragma once

#include "dsp/CaptureStatistics.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <vector>

/** Listens to the player while Learn is on.

    Each sample of the first input channel is band-limited (4500 Hz low-pass,
    then 25 Hz high-pass) and measured: running RMS, peak, and a 1 ms envelope
    whose note onsets are timed from 10 % to 90 % of their peak. A capture ends
    once eight seconds' worth of blocks have been counted while the running RMS
    was above -60 dB.

    Everything the audio thread needs is allocated in prepare(); reset() and
    captureBlock() never allocate.

    At sample rates of 9000 Hz or less the 4500 Hz corner is at or above the
    Nyquist frequency, where no low-pass can be designed; the low-pass is then
    bypassed, since the signal holds nothing above Nyquist for it to remove.
    Likewise the high-pass is bypassed at 50 Hz or less.
*/
struct LearnAnalyzer
{
    enum class DetectState
    {
        Idle = 0,
        Rising = 1
    };

    double sampleRate = 44100.0;
    int samplesRemaining = 0;

    // The capture statistics. Only the audio thread touches them while audio
    // runs; other threads see them through the processor's published copy.
    double totalSumSquares = 0.0;
    std::int64_t totalSamplesProcessed = 0;
    float detectedPeak = 0.0f;
    int rmsCount = 0;
    int transientCount = 0;
    float totalRiseTimeMs = 0.0f;

    // Onset detector.
    DetectState detectState = DetectState::Idle;
    std::vector<float> envelopeHistory;
    int writeIndex = 0;
    int historySize = 0;
    int peakIndex = 0;
    float peakValue = 0.0f;
    int samplesSincePeak = 0;
    float envelope = 0.0f;
    float envelopeCoeff = 0.0f;

    /** For each run of 64 history slots, a value no greater than any it holds
        now: the smallest of its last complete pass, lowered by each value of
        the pass under way. Where a whole run lies above what the rise-time
        search looks for, the search steps over it; where the whole history
        does, it does not search at all. On a held bass line the envelope
        mostly has not fallen far before a peak, so this is most of them.
    */
    static constexpr int slotsPerRun = 64;
    std::vector<float> runFloor;
    float passMinimum = 0.0f; ///< the smallest value of the pass under way in the current run

    /** One band-limiting filter: a second-order section computed as JUCE's
        IIR filter computes it (transposed direct form II, the same operations
        in the same order), inline in the capture loop instead of a call per
        sample. A default section passes its input through.
    */
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s0 = 0.0f, s1 = 0.0f;

        float process (float x) noexcept
        {
            const float y = b0 * x + s0;
            s0 = b1 * x - a1 * y + s1;
            s1 = b2 * x - a2 * y;
            return y;
        }
    };

    Section lowPass, highPass;

    /** Sizes the envelope history, designs the filters and resets. Allocates:
        call it from prepareToPlay, never from the audio thread.
    */
    void prepare (double newSampleRate);

    /** Starts a fresh capture: statistics, detector and filter state to zero. */
    void reset() noexcept;

    /** Measures one block of the first input channel. */
    void captureBlock (const float* samples, int numSamples) noexcept;

    /** Feeds one envelope value to the history and the onset detector. This is
        the second half of the per-sample work of captureBlock().
    */
    void pushEnvelope (float envelopeValue) noexcept;

    /** True once enough signal has been counted. */
    bool isCaptureComplete() const noexcept { return samplesRemaining <= 0; }

    CaptureStatistics getStatistics() const noexcept;
    void setStatistics (const CaptureStatistics& statistics) noexcept;

    static constexpr double captureSeconds = 8.0;
    static constexpr double historySeconds = 0.2;
    static constexpr double onsetTimeoutSeconds = 0.02;
    static constexpr float countingFloorDb = -60.0f;
    static constexpr float envelopeGate = 0.005f;
    static constexpr float onsetDelta = 0.0005f;

private:
    void trackOnset (float delta) noexcept;
    void measureRiseTime() noexcept;
    void notePushed (float value) noexcept;

    /** The first slot from j down to last whose value stops the search, or
        last - 1 if none does. stop() holds for every value at or below some
        level, so a run whose floor does not stop it holds none that does.
    */
    template <typename Stop>
    int searchBack (int j, int last, Stop stop) const noexcept;
};
