// Cost of Moray's processBlock against the bare engine of its design (a loop of
// JUCE's compressor and gain on the same buffers, with no control logic), and
// of a Learn capture against Moray's processBlock alone.
//
//   build/bench/moray_bench_engine

#include "BareEngine.h"
#include "BenchBass.h"
#include "plugin/PluginProcessor.h"

#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double seconds = 20.0;

/** The work of running every block of the material through a fresh Moray,
    copying it in first as a host would; with Learn, a capture runs
    throughout (restarted every six seconds, before one can end).
*/
std::function<void()> moray (const bench::StereoBass& m, int blockSize, bool learning)
{
    auto processor = std::make_shared<MorayAudioProcessor>();
    processor->prepareToPlay (sampleRate, blockSize);
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, blockSize);
    auto* learn = processor->apvts.getParameter ("learn");
    const int restartEvery = static_cast<int> (6.0 * sampleRate) / blockSize;

    return [processor, buffer, learn, restartEvery, learning, &m, blockSize]
    {
        juce::MidiBuffer midi;
        const int total = static_cast<int> (m.left.size());
        int blocks = 0;
        for (int start = 0; start + blockSize <= total; start += blockSize)
        {
            if (learning && blocks++ % restartEvery == 0)
            {
                learn->setValueNotifyingHost (0.0f);
                learn->setValueNotifyingHost (1.0f);
            }
            buffer->copyFrom (0, 0, m.left.data() + start, blockSize);
            buffer->copyFrom (1, 0, m.right.data() + start, blockSize);
            processor->processBlock (*buffer, midi);
        }
    };
}

} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto material = bench::stereoBass (sampleRate, seconds);

    std::printf ("Stereo, 48 kHz, %.0f s of bass; cost per second of audio (median of 15 rounds, side by side)\n",
                 seconds);
    std::printf ("%-34s %5s  %14s  %12s  %s\n", "", "block", "time", "", "vs bare engine");

    for (const int blockSize : { 64, 512 })
    {
        const auto costs =
            bench::costsPerAudioSecond ({ bench::bareEngine (material.left, material.right, sampleRate, blockSize),
                                          moray (material, blockSize, false), moray (material, blockSize, true) },
                                        seconds);
        const double bare = costs[0], engine = costs[1], learning = costs[2];
        bench::printRow ("bare engine: juce Compressor + Gain", blockSize, bare, bare);
        bench::printRow ("Moray processBlock", blockSize, engine, bare);
        bench::printRow ("Moray processBlock, Learn capturing", blockSize, learning, bare);
        bench::printGoal ("Learn capturing / Moray processBlock, " + std::to_string (blockSize), learning / engine,
                          1.5);
    }
    return 0;
}
