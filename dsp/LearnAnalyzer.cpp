#include "dsp/LearnAnalyzer.h"

#include "dsp/CompressorControl.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

constexpr float lowPassHz = 4500.0f;
constexpr float highPassHz = 25.0f;

/** JUCE's design as a section, or the pass-through where it cannot exist. */
LearnAnalyzer::Section sectionFor (const Coefficients::Ptr& design)
{
    LearnAnalyzer::Section section;
    if (design == nullptr || design->getFilterOrder() != 2)
        return section;

    // Stored normalised: b0, b1, b2, a1, a2.
    const auto* c = design->getRawCoefficients();
    section.b0 = c[0];
    section.b1 = c[1];
    section.b2 = c[2];
    section.a1 = c[3];
    section.a2 = c[4];
    return section;
}

LearnAnalyzer::Section designLowPass (double sampleRate)
{
    if (! (sampleRate > 2.0 * lowPassHz))
        return {};
    return sectionFor (Coefficients::makeLowPass (sampleRate, lowPassHz, 1.0f / juce::MathConstants<float>::sqrt2));
}

LearnAnalyzer::Section designHighPass (double sampleRate)
{
    if (! (sampleRate > 2.0 * highPassHz))
        return {};
    return sectionFor (Coefficients::makeHighPass (sampleRate, highPassHz, 1.0f / juce::MathConstants<float>::sqrt2));
}
/** A duration as a whole number of samples, at most `limit`: rates far beyond
    any audio interface neither overflow a count nor size the history
    without end.
*/
int samplesIn (double seconds, double sampleRate, int limit = std::numeric_limits<int>::max()) noexcept
{
    const double samples = sampleRate * seconds;
    return samples > 0.0 ? static_cast<int> (std::min (samples, static_cast<double> (limit))) : 0;
}
} // namespace

void LearnAnalyzer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    historySize = samplesIn (historySeconds, sampleRate, 1 << 21);
    envelopeHistory.resize (static_cast<size_t> (historySize), 0.0f);
    runFloor.resize (static_cast<size_t> ((historySize + slotsPerRun - 1) / slotsPerRun));

    lowPass = designLowPass (sampleRate);
    highPass = designHighPass (sampleRate);

    reset();
}

void LearnAnalyzer::reset() noexcept
{
    samplesRemaining = samplesIn (captureSeconds, sampleRate);
    setStatistics ({});

    detectState = DetectState::Idle;
    std::fill (envelopeHistory.begin(), envelopeHistory.end(), 0.0f);
    writeIndex = 0;
    std::fill (runFloor.begin(), runFloor.end(), 0.0f);
    passMinimum = 0.0f;
    peakValue = 0.0f;
    samplesSincePeak = 0;
    envelope = 0.0f;
    envelopeCoeff = std::exp (-1.0f / (static_cast<float> (sampleRate) * 0.001f));

    lowPass.s0 = lowPass.s1 = 0.0f;
    highPass.s0 = highPass.s1 = 0.0f;
}

void LearnAnalyzer::captureBlock (const float* samples, int numSamples) noexcept
{
    // The running totals and the filters live in locals for the block: the
    // loop runs for every sample.
    float peak = detectedPeak;
    double sumSquares = totalSumSquares;
    std::int64_t processed = totalSamplesProcessed;
    auto low = lowPass, high = highPass;

    for (int i = 0; i < numSamples; ++i)
    {
        const float filtered = high.process (low.process (samples[i]));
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
    lowPass = low;
    highPass = high;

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
    notePushed (envelope);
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
    if (samplesSincePeak > samplesIn (onsetTimeoutSeconds, sampleRate))
        detectState = DetectState::Idle;
}

template <typename Stop>
int LearnAnalyzer::searchBack (int j, int last, Stop stop) const noexcept
{
    while (j >= last)
    {
        const int runStart = std::max (last, j - j % slotsPerRun);

        if (! stop (runFloor[static_cast<size_t> (j / slotsPerRun)]))
        {
            j = runStart - 1;
            continue;
        }

        for (; j >= runStart; --j)
            if (stop (envelopeHistory[static_cast<size_t> (j)]))
                return j;
    }

    return j;
}

void LearnAnalyzer::measureRiseTime() noexcept
{
    const float hi = 0.9f * peakValue;
    const float lo = 0.1f * peakValue;
    int at90 = -1;
    int at10 = -1;

    // The search stops at the first value at or below 90 %, then at the first
    // at or below 10 % or near silence, which ends it. Runs of slots that
    // hold no such value are stepped over whole.
    const auto stopsAt90 = [hi] (float v) { return v <= hi; };
    const auto stopsAt10 = [lo] (float v) { return v <= lo || v < 0.0001f; };

    if (! std::any_of (runFloor.begin(), runFloor.end(), stopsAt10))
    {
        detectState = DetectState::Idle;
        return;
    }

    // From the peak back through the whole ring, newest to oldest, as two
    // runs of plain indices. (The peak is at least the detector's gate, so 90 %
    // of it lies above both 10 % and near silence: the first stop is always
    // the 90 % one.)
    const std::pair<int, int> runs[] = { { peakIndex, 0 }, { historySize - 1, peakIndex + 1 } };

    for (auto [j, last] : runs)
    {
        if (at90 < 0)
        {
            j = searchBack (j, last, stopsAt90);
            if (j < last)
                continue;
            at90 = j;
        }

        j = searchBack (j, last, stopsAt10);

        if (j >= last)
        {
            if (envelopeHistory[static_cast<size_t> (j)] <= lo)
                at10 = j;
            break;
        }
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

void LearnAnalyzer::notePushed (float value) noexcept
{
    const auto run = static_cast<size_t> (writeIndex / slotsPerRun);
    const int offset = writeIndex % slotsPerRun;

    passMinimum = offset == 0 ? value : std::min (passMinimum, value);
    runFloor[run] = std::min (runFloor[run], value);

    // A pass over the run is complete: its floor is the pass's minimum.
    if (offset == slotsPerRun - 1 || writeIndex == historySize - 1)
        runFloor[run] = passMinimum;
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
