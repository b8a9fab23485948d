// Soak run: hours of bass through the built Moray.vst3 with random block
// sizes, random automation of every parameter, Learn switched on and off and
// the state saved and restored, counting anything that goes wrong.
//
//   build/tools/moray_soak [hours=1] [path/to/Moray.vst3]

#include "host/BassSignal.h"
#include "host/PluginLoader.h"
#include "plugin/Parameters.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

int main (int argc, char** argv)
{
    // Declared first so that JUCE's message manager exists before the plugin loads and outlives
    // it.
    juce::ScopedJuceInitialiser_GUI juce;
    const double hours = argc > 1 ? std::atof (argv[1]) : 1.0;
    const juce::String bundle = argc > 2 ? juce::String (argv[2]) : juce::String (MORAY_VST3_BUNDLE);
    constexpr double sampleRate = 48000.0;
    constexpr int maxBlock = 4096;

    // The loop below never draws a block above maxBlock, the size given here.
    auto loaded = hosting::loadVst3 (juce::File (bundle), { {}, sampleRate, maxBlock });
    auto& plugin = loaded.instance;
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "%s\n", loaded.error.toRawUTF8());
        return 1;
    }

    // A minute of material, looped, alternating playing styles.
    std::vector<float> material;
    for (const auto style : { bass::Style::finger, bass::Style::slap, bass::Style::pick })
    {
        const auto part = bass::render ({ style, sampleRate, 20.0, 3.5, 0.8f, 42 });
        material.insert (material.end(), part.begin(), part.end());
    }

    // The fixed seed makes runs with the same arguments draw the same block sizes and parameter
    // moves.
    std::mt19937 random (2026);
    auto& parameters = plugin->getParameters();
    const auto* learn = hosting::parameterWithId (*plugin, parameters::all[parameters::learn].id);
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;

    // One hour is 172,800,000 samples, so a 32-bit count would overflow after about 12.4 hours.
    const auto total = static_cast<juce::int64> (hours * 3600.0 * sampleRate);
    juce::int64 position = 0, blocks = 0, nonFinite = 0, automation = 0, stateRoundTrips = 0, learnStarts = 0;
    float loudest = 0.0f;
    const auto start = std::chrono::steady_clock::now();

    while (position < total)
    {
        // One block in eight is forced to full size; the rest are spread evenly from 1 to 4096.
        const int n = random() % 8 == 0 ? maxBlock : 1 + static_cast<int> (random() % maxBlock);
        // Processing overwrites this buffer in place, so the input is written afresh for each
        // block. The modulo carries the loop across the material's end, even in mid-block.
        for (int i = 0; i < n; ++i)
            buffer.setSample (
                0, i, material[static_cast<size_t> ((position + i) % static_cast<juce::int64> (material.size()))]);
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

        // Roughly ten automation moves a second of audio.
        if (random() % 100 < static_cast<unsigned> (juce::jmin (100, n / 48)))
        {
            // The chance of getting here is n / 48 percent: 480 samples last 10 ms and give 10%,
            // while fewer than 48 give none.
            auto* parameter = parameters[static_cast<int> (random() % static_cast<unsigned> (parameters.size()))];
            // A draw of bypass is dropped without another draw and is not counted.
            if (parameter != plugin->getBypassParameter())
            {
                // Steps of 0.001, with both 0 and 1 reachable.
                parameter->setValueNotifyingHost (static_cast<float> (random() % 1001) / 1000.0f);
                ++automation;
                // Counts each move that leaves Learn above half, even if it was on already.
                learnStarts += parameter == learn && parameter->getValue() > 0.5f ? 1 : 0;
            }
        }

        // First true on the 5000th block, then every 5000 blocks, about four minutes of audio at
        // the average block size.
        if (blocks % 5000 == 4999)
        {
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            ++stateRoundTrips;
        }

        // Refers to the first n samples of the buffer's own memory, so the plugin sees the drawn
        // length and nothing is copied.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
        plugin->processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float y = block.getSample (c, i);
                // Kept out of the peak, since one infinity would hide every real level.
                if (! std::isfinite (y))
                    ++nonFinite;
                else
                    loudest = std::max (loudest, std::abs (y));
            }

        position += n;
        ++blocks;
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf ("audio:            %.2f h (%lld samples at 48 kHz, stereo)\n", hours,
                 static_cast<long long> (position));
    std::printf ("blocks:           %lld (1 to %d samples)\n", static_cast<long long> (blocks), maxBlock);
    std::printf ("automation moves: %lld (Learn switched on %lld times)\n", static_cast<long long> (automation),
                 static_cast<long long> (learnStarts));
    std::printf ("state round trips: %lld\n", static_cast<long long> (stateRoundTrips));
    std::printf ("wall time:        %.1f s (%.0fx real time)\n", elapsed.count(), hours * 3600.0 / elapsed.count());
    std::printf ("non-finite out:   %lld\n", static_cast<long long> (nonFinite));
    // The floor keeps the logarithm finite: pure silence prints as -180 dBFS.
    std::printf ("loudest sample:   %.3f (%.1f dBFS)\n", loudest, 20.0 * std::log10 (std::max (1e-9f, loudest)));
    // Only non-finite samples fail the run; the peak is merely reported.
    return nonFinite == 0 ? 0 : 1;
}
