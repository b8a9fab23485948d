// Moray as a host meets it (the built Moray.vst3, through JUCE's VST3
// hosting): what it costs beyond the hosting path itself (a do-nothing JUCE
// plug-in with the same buses, hosted the same way) against the bare engine of
// its design; and against a peer compressor on the same audio at comparable
// settings: ZamCompX2, the stereo VST3 of Debian's zam-plugins.
//
//   build/bench/moray_bench_hosted [path/to/Moray.vst3]

#include "BareEngine.h"
#include "BenchBass.h"
#include "host/PluginLoader.h"

#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double seconds = 20.0;

/** The settings both compressors get, by the names both give them. */
const std::pair<const char*, float> sameJob[] = {
    { "Threshold", -20.0f }, { "Ratio", 4.0f }, { "Attack", 10.0f }, { "Release", 100.0f }
};

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& file, int blockSize)
{
    auto loaded = hosting::loadVst3 (juce::File (file), { {}, sampleRate, blockSize, true, true });
    if (loaded.instance == nullptr)
        std::printf ("%s\n", loaded.error.toRawUTF8());
    return std::move (loaded.instance);
}

void set (juce::AudioPluginInstance& plugin, const juce::String& name, float plainValue)
{
    for (auto* p : plugin.getParameters())
    {
        if (! p->getName (100).equalsIgnoreCase (name))
            continue;

        if (p->isBoolean())
        {
            p->setValueNotifyingHost (plainValue >= 0.5f ? 1.0f : 0.0f);
        }
        else
        {
            // Hosted parameters take normalised values. Not every format turns an
            // arbitrary value into text (JUCE's LADSPA parameters only show their
            // current one), so each candidate is set and read back.
            float best = p->getValue(), bestError = 1e9f;
            for (int i = 0; i <= 2000; ++i)
            {
                const float v = static_cast<float> (i) / 2000.0f;
                p->setValue (v);
                const float error = std::abs (p->getCurrentValueAsText().getFloatValue() - plainValue);
                if (error < bestError)
                {
                    best = v;
                    bestError = error;
                }
            }
            p->setValueNotifyingHost (best);
        }

        std::printf ("  %s %s = %s\n", plugin.getName().toRawUTF8(), name.toRawUTF8(),
                     p->getCurrentValueAsText().toRawUTF8());
        return;
    }
    std::printf ("  (no parameter named %s)\n", name.toRawUTF8());
}

/** The work of running the audio through a hosted plug-in, block by block, copying it in first as a host would. */
std::function<void()> processAll (juce::AudioPluginInstance& plugin, const std::vector<float>& left,
                                  const std::vector<float>& right, int blockSize)
{
    const int channels = juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, blockSize);

    return [&plugin, &left, &right, blockSize, buffer]
    {
        juce::MidiBuffer midi;
        const int total = static_cast<int> (left.size());
        for (int start = 0; start + blockSize <= total; start += blockSize)
        {
            buffer->copyFrom (0, 0, left.data() + start, blockSize);
            buffer->copyFrom (1, 0, right.data() + start, blockSize);
            plugin.processBlock (*buffer, midi);
        }
    };
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String morayPath = argc > 1 ? juce::String (argv[1]) : juce::String (MORAY_VST3_BUNDLE);
    const juce::String zamPath = "/usr/lib/vst3/ZamCompX2.vst3";

    const auto take = bench::stereoBass (sampleRate, seconds);
    const auto& left = take.left;
    const auto& right = take.right;

    std::printf (
        "Stereo, 48 kHz, %.0f s of bass, both hosted; cost per second of audio (median of 15 rounds, side by side)\n",
        seconds);
    std::printf ("%-34s %5s  %14s  %12s  %s\n", "", "block", "time", "", "vs Moray");

    for (const int blockSize : { 64, 512 })
    {
        auto moray = load (morayPath, blockSize);
        auto floor = load (MORAY_FLOOR_BUNDLE, blockSize);
        if (moray == nullptr || floor == nullptr)
            return 1;

        // Manual settings, so that Moray, the bare engine and the peer do the
        // same job: -20 dB, 4:1, 10 ms / 100 ms, hard knee (and Moray's
        // automatic make-up, +3.6 dB there, as the bare engine's gain).
        for (const auto& [name, value] : sameJob)
            set (*moray, name, value);
        set (*moray, "Auto Release", 0.0f);

        auto zam = load (zamPath, blockSize);
        if (zam != nullptr)
        {
            for (const auto& [name, value] : sameJob)
                set (*zam, name, value);
            set (*zam, "Knee", 0.0f);
        }
        else
        {
            std::printf ("ZamCompX2 not found at %s (Debian package zam-plugins)\n", zamPath.toRawUTF8());
        }

        std::vector<std::function<void()>> works { processAll (*moray, left, right, blockSize),
                                                   processAll (*floor, left, right, blockSize),
                                                   bench::bareEngine (left, right, sampleRate, blockSize) };
        if (zam != nullptr)
            works.push_back (processAll (*zam, left, right, blockSize));

        const auto costs = bench::costsPerAudioSecond (works, seconds);
        const double morayCost = costs[0], floorCost = costs[1], bare = costs[2];
        bench::printRow ("Moray.vst3", blockSize, morayCost, morayCost);
        bench::printRow ("do-nothing JUCE plug-in, hosted", blockSize, floorCost, morayCost);
        bench::printRow ("bare engine, in-process", blockSize, bare, morayCost);
        if (zam != nullptr)
            bench::printRow ("ZamCompX2.vst3 (stereo)", blockSize, costs[3], morayCost);
        bench::printGoal ("(Moray.vst3 - do-nothing) / bare engine, " + std::to_string (blockSize),
                          (morayCost - floorCost) / bare, blockSize == 64 ? 1.10 : 1.05);
    }
    return 0;
}
