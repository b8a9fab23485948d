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

    juce::dsp::IIR::Filter<float> lowPass;
    juce::dsp::IIR::Filter<float> highPass;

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
};
