#pragma once

#include "BenchSupport.h"

#include <juce_dsp/juce_dsp.h>

namespace bench
{
/** The bare engine of Moray's design: JUCE's compressor and gain, in-process,
    at fixed settings (-20 dB, 4:1, 10 ms / 100 ms, +3.6 dB), with no control
    work. Returns the work of running the two channels given through it, in
    blocks of blockSize.
*/
inline std::function<void()> bareEngine (const std::vector<float>& left, const std::vector<float>& right,
                                         double sampleRate, int blockSize)
{
    struct Engine
    {
        juce::dsp::Compressor<float> compressor;
        juce::dsp::Gain<float> gain;
        juce::AudioBuffer<float> buffer;
    };

    auto engine = std::make_shared<Engine>();
    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32> (blockSize), 2 };
    engine->compressor.prepare (spec);
    engine->gain.prepare (spec);
    engine->gain.setRampDurationSeconds (0.0);
    engine->compressor.setThreshold (-20.0f);
    engine->compressor.setRatio (4.0f);
    engine->compressor.setAttack (10.0f);
    engine->compressor.setRelease (100.0f);
    engine->gain.setGainDecibels (3.6f);
    engine->buffer.setSize (2, blockSize);

    return [engine, &left, &right, blockSize]
    {
        auto& buffer = engine->buffer;
        const int total = static_cast<int> (left.size());
        for (int start = 0; start + blockSize <= total; start += blockSize)
        {
            buffer.copyFrom (0, 0, left.data() + start, blockSize);
            buffer.copyFrom (1, 0, right.data() + start, blockSize);
            juce::dsp::AudioBlock<float> block (buffer);
            juce::dsp::ProcessContextReplacing<float> context (block);
            engine->compressor.process (context);
            engine->gain.process (context);
        }
    };
}
} // namespace bench
