/*
 * Feeds audio blocks to libebur128 and reads back integrated loudness and loudness range. The
 * constructor opens the library's meter or leaves it null, add() interleaves each block and passes
 * it on, and result() queries what has been gathered. A null meter makes add() do nothing and
 * result() return two empty values, which describe() words as not measured.
 */
#include "Loudness.h"

#include "CliError.h"

#include <ebur128.h>

#include <cmath>

namespace
{
constexpr long lowestRate = 8000;
}

struct LoudnessMeter::State
{
    ebur128_state* meter = nullptr;
    int channels = 0;
    // Scratch space kept between add() calls, so blocks of the same size reuse its memory.
    std::vector<float> interleaved;

    ~State()
    {
        if (meter != nullptr)
            ebur128_destroy (&meter);
    }
};

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate) : state (std::make_unique<State>())
{
    state->channels = numChannels;
    // Rounded before the limit is checked, so 7999.6 Hz counts as 8000 and is accepted.
    const auto rate = std::lround (sampleRate);

    // BS.1770's weighting has a shelf at 1.7 kHz: below the lowest rate
    // audio is recorded at, it has no meaning.
    if (numChannels > 0 && rate >= lowestRate)
        state->meter = ebur128_init (static_cast<unsigned int> (numChannels), static_cast<unsigned long> (rate),
                                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (state->meter == nullptr || numSamples <= 0)
        return;

    const auto channels = static_cast<size_t> (state->channels);
    auto& frames = state->interleaved;
    // libebur128 takes frames, not planes: with 2 channels, sample 3 of channel 1 lands at 3 * 2 +
    // 1 = 7.
    frames.resize (channels * static_cast<size_t> (numSamples));

    for (size_t channel = 0; channel < channels; ++channel)
    {
        const auto* samples = buffer.getReadPointer (static_cast<int> (channel));
        for (size_t i = 0; i < static_cast<size_t> (numSamples); ++i)
            frames[i * channels + channel] = samples[i];
    }

    if (ebur128_add_frames_float (state->meter, frames.data(), static_cast<size_t> (numSamples)) != EBUR128_SUCCESS)
        throw CliError ("measuring the loudness failed (out of memory?)");
}

Loudness LoudnessMeter::result() const
{
    Loudness loudness;
    double value = 0.0;

    if (state->meter == nullptr)
        return loudness;

    // Silence measures minus infinity: no loudness at all.
    if (ebur128_loudness_global (state->meter, &value) == EBUR128_SUCCESS && std::isfinite (value))
        loudness.integratedLufs = value;

    if (ebur128_loudness_range (state->meter, &value) == EBUR128_SUCCESS && std::isfinite (value))
        loudness.rangeLu = value;

    return loudness;
}

juce::String describe (const Loudness& loudness)
{
    // The range tells the cases apart: silence leaves only the integrated value empty, an
    // unmeasured programme leaves both.
    if (! loudness.rangeLu)
        return "not measured at this sample rate";

    const auto integrated =
        loudness.integratedLufs ? juce::String (*loudness.integratedLufs, 1) + " LUFS" : juce::String ("silent");
    return integrated + ", range " + juce::String (*loudness.rangeLu, 1) + " LU";
}
