#include "dsp/LearnAnalyzer.h"

#include "dsp/CompressorControl.h"

#include <cmath>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

constexpr float lowPassHz = 4500.0f;
constexpr float highPassHz = 25.0f;

Coefficients::Ptr passThrough()
{
    return new Coefficients (1.0f, 0.0f, 1.0f, 0.0f);
}

Coefficients::Ptr designLowPass (double sampleRate)
{
    if (! (sampleRate > 2.0 * lowPassHz))
        return passThrough();
    return Coefficients::makeLowPass (sampleRate, lowPassHz, 1.0f / juce::MathConstants<float>::sqrt2);
}

Coefficients::Ptr designHighPass (double sampleRate)
{
    if (! (sampleRate > 2.0 * highPassHz))
        return passThrough();
    return Coefficients::makeHighPass (sampleRate, highPassHz, 1.0f / juce::MathConstants<float>::sqrt2);
}
} // namespace

void LearnAnalyzer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    historySize = std::max (0, static_cast<int> (sampleRate * historySeconds));
    envelopeHistory.resize (static_cast<size_t> (historySize), 0.0f);

    lowPass.coefficients = designLowPass (sampleRate);
    highPass.coefficients = designHighPass (sampleRate);

    // The filters size their state to the new order here, off the audio thread.
    reset();
}

void LearnAnalyzer::reset() noexcept
{
    samplesRemaining = static_cast<int> (sampleRate * captureSeconds);
    setStatistics ({});

    detectState = DetectState::Idle;
    std::fill (envelopeHistory.begin(), envelopeHistory.end(), 0.0f);
    writeIndex = 0;
    peakValue = 0.0f;
    samplesSincePeak = 0;
    envelope = 0.0f;
    envelopeCoeff = std::exp (-1.0f / (static_cast<float> (sampleRate) * 0.001f));

    lowPass.reset();
    highPass.reset();
}

void LearnAnalyzer::captureBlock (const float* samples, int numSamples) noexcept
{
    // The running totals live in locals for the block: the loop runs for every sample.
    float peak = detectedPeak;
    double sumSquares = totalSumSquares;
    std::int64_t processed = totalSamplesProcessed;

    for (int i = 0; i < numSamples; ++i)
    {
        const float filtered = highPass.processSample (lowPass.processSample (samples[i]));
        const float magnitude = std::abs (filtered);

        if (magnitude > peak)
            peak = magnitude;

        ++processed;
        sumSquares += static_cast<double> (magnitude * magnitude);

        envelope = (1.0f - envelopeCoeff) * magnitude + envelopeCoeff * envelope;
        pushEnvelope (envelope);
    }

    detectedPeak = peak;
    totalSumSquares = sumSquares;
    totalSamplesProcessed = processed;

    // A block counts only while the capture as a whole is loud enough, so the
    // silence before the player starts does not use up the capture time.
    const auto rms = std::sqrt (static_cast<float> (sumSquares / static_cast<double> (processed)));

    if (rms > 0.0f && CompressorControl::gainToDb (rms) > countingFloorDb)
    {
        rmsCount += numSamples;
        samplesRemaining -= numSamples;
    }
}

void LearnAnalyzer::pushEnvelope (float envelopeValue) noexcept
{
    envelope = envelopeValue;

    if (envelopeHistory.empty())
        return;

    // The ring's indices wrap by comparison: this runs for every sample.
    envelopeHistory[static_cast<size_t> (writeIndex)] = envelope;
    const int previous = writeIndex == 0 ? historySize - 1 : writeIndex - 1;
    trackOnset (envelope - envelopeHistory[static_cast<size_t> (previous)]);
    writeIndex = writeIndex + 1 == historySize ? 0 : writeIndex + 1;
}

void LearnAnalyzer::trackOnset (float delta) noexcept
{
    if (envelope < envelopeGate && detectState == DetectState::Idle)
        return;

    if (detectState == DetectState::Idle)
    {
        if (delta > onsetDelta)
        {
            detectState = DetectState::Rising;
            peakValue = envelope;
            samplesSincePeak = 0;
            peakIndex = writeIndex;
        }
        return;
    }

    if (envelope > peakValue)
    {
        peakValue = envelope;
        samplesSincePeak = 0;
        peakIndex = writeIndex;
        return;
    }

    ++samplesSincePeak;

    if (envelope < 0.95f * peakValue)
    {
        measureRiseTime();
        detectState = DetectState::Idle;
    }

    // A swell that does not fall back within 20 ms is not a note onset.
    if (samplesSincePeak > static_cast<int> (sampleRate * onsetTimeoutSeconds))
        detectState = DetectState::Idle;
}

void LearnAnalyzer::measureRiseTime() noexcept
{
    const float hi = 0.9f * peakValue;
    const float lo = 0.1f * peakValue;
    int at90 = -1;
    int at10 = -1;

    for (int j = peakIndex, visited = 0; visited < historySize; ++visited)
    {
        const float v = envelopeHistory[static_cast<size_t> (j)];

        if (at90 < 0 && v <= hi)
            at90 = j;

        if (v <= lo)
        {
            at10 = j;
            break;
        }

        if (v < 0.0001f)
            break;

        j = j == 0 ? historySize - 1 : j - 1;
    }

    if (at90 >= 0 && at10 >= 0)
    {
        const int length = at90 >= at10 ? at90 - at10 : at90 + historySize - at10;

        if (length >= 1)
        {
            ++transientCount;
            totalRiseTimeMs += static_cast<float> (length) / static_cast<float> (sampleRate) * 1000.0f;
        }
    }

    detectState = DetectState::Idle;
}

CaptureStatistics LearnAnalyzer::getStatistics() const noexcept
{
    return { totalSumSquares, totalSamplesProcessed, detectedPeak, rmsCount, transientCount, totalRiseTimeMs };
}

void LearnAnalyzer::setStatistics (const CaptureStatistics& s) noexcept
{
    totalSumSquares = s.totalSumSquares;
    totalSamplesProcessed = s.totalSamplesProcessed;
    detectedPeak = s.detectedPeak;
    rmsCount = s.rmsCount;
    transientCount = s.transientCount;
    totalRiseTimeMs = s.totalRiseTimeMs;
}
