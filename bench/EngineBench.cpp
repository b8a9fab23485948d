// Cost of Moray's processBlock against the floor of its design: a bare loop of
// JUCE's compressor and gain on the same buffers, with no control logic.
//
//   build/bench/moray_bench_engine

#include "BenchSupport.h"
#include "host/BassSignal.h"
#include "plugin/PluginProcessor.h"

#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double seconds = 20.0;

struct Material
{
    std::vector<float> left, right;
};

Material makeMaterial()
{
    Material m;
    m.left = bass::render ({ bass::Style::finger, sampleRate, seconds, 3.0, 0.7f, 11 });
    m.right = bass::render ({ bass::Style::pick, sampleRate, seconds, 4.0, 0.6f, 23 });
    return m;
}

/** Runs every block of the material through process(), copying it in first as a host would. */
void forEachBlock (const Material& m, juce::AudioBuffer<float>& buffer, int blockSize,
                   const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    const int total = static_cast<int> (m.left.size());
    for (int start = 0; start + blockSize <= total; start += blockSize)
    {
        buffer.copyFrom (0, 0, m.left.data() + start, blockSize);
        buffer.copyFrom (1, 0, m.right.data() + start, blockSize);
        process (buffer);
    }
}

double moray (const Material& m, int blockSize)
{
    MorayAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    return bench::costPerAudioSecond (
        [&] { forEachBlock (m, buffer, blockSize, [&] (auto& b) { processor.processBlock (b, midi); }); }, seconds);
}

/** The same with Learn capturing throughout: restarted every six seconds, before a capture can end. */
double morayLearning (const Material& m, int blockSize)
{
    MorayAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto* learn = processor.apvts.getParameter ("learn");
    const int restartEvery = static_cast<int> (6.0 * sampleRate) / blockSize;

    return bench::costPerAudioSecond (
        [&]
        {
            int blocks = 0;
            forEachBlock (m, buffer, blockSize,
                          [&] (auto& b)
                          {
                              if (blocks++ % restartEvery == 0)
                              {
                                  learn->setValueNotifyingHost (0.0f);
                                  learn->setValueNotifyingHost (1.0f);
                              }
                              processor.processBlock (b, midi);
                          });
        },
        seconds);
}

double floorOfDesign (const Material& m, int blockSize)
{
    juce::dsp::Compressor<float> compressor;
    juce::dsp::Gain<float> gain;
    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32> (blockSize), 2 };
    compressor.prepare (spec);
    gain.prepare (spec);
    gain.setRampDurationSeconds (0.0);
    compressor.setThreshold (-20.0f);
    compressor.setRatio (4.0f);
    compressor.setAttack (10.0f);
    compressor.setRelease (100.0f);
    gain.setGainDecibels (3.6f);
    juce::AudioBuffer<float> buffer (2, blockSize);

    return bench::costPerAudioSecond (
        [&]
        {
            forEachBlock (m, buffer, blockSize,
                          [&] (auto& b)
                          {
                              juce::dsp::AudioBlock<float> block (b);
                              juce::dsp::ProcessContextReplacing<float> context (block);
                              compressor.process (context);
                              gain.process (context);
                          });
        },
        seconds);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto material = makeMaterial();

    std::printf ("Stereo, 48 kHz, %.0f s of bass; cost per second of audio (median of 7 runs)\n", seconds);
    std::printf ("%-34s %5s  %14s  %12s  %s\n", "", "block", "time", "", "vs floor");

    for (const int blockSize : { 64, 512 })
    {
        const double floorCost = floorOfDesign (material, blockSize);
        bench::printRow ("floor: juce Compressor + Gain", blockSize, floorCost, floorCost);
        bench::printRow ("Moray processBlock", blockSize, moray (material, blockSize), floorCost);
        bench::printRow ("Moray processBlock, Learn capturing", blockSize, morayLearning (material, blockSize),
                         floorCost);
    }
    return 0;
}
