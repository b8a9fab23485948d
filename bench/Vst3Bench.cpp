// Moray.vst3 beside ZamCompX2.vst3 through the VST3 interfaces alone, as a
// host not built on JUCE drives them: the CPU each takes per second of stereo
// audio at 64- and 512-sample blocks, and what each costs while it does
// nothing, each in a process of its own: made, activated and never run, and
// after running two seconds of audio; loaded by a host that offers no run loop
// (the plug-in then runs JUCE's own message thread), and through JUCE's VST3
// hosting, as moray-cli loads it.
//
//   moray_bench_vst3 [path/to/Moray.vst3]

#include "BenchBass.h"
#include "BenchSupport.h"
#include "IdleCost.h"
#include "host/PluginLoader.h"
#include "support/Vst3Module.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <cstdio>
#include <map>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Through the bare interfaces; the objects live until the process is killed.
    Only Moray is run first: ZamCompX2 (DPF) asks for the output parameter
    queue the bare loader does not give.
*/
bool bareInterfaces (const juce::String& bundle, bool runFirst)
{
    auto* module = new Vst3Module (juce::File (bundle));
    if (! module->isOpen())
        return false;

    auto* plugin = new Vst3Processor (*module, Steinberg::Vst::SpeakerArr::kStereo, Steinberg::Vst::SpeakerArr::kStereo,
                                      sampleRate, blockSize);
    if (! plugin->isReady())
        return false;

    if (runFirst && ! bundle.contains ("Moray"))
        return false;

    std::vector<float> left (blockSize, 0.1f), right = left;
    for (int i = 0; runFirst && i < 2 * static_cast<int> (sampleRate) / blockSize; ++i)
        plugin->process ({ left.data(), right.data() }, { left.data(), right.data() }, blockSize);
    return true;
}

/** Through JUCE's hosting, on this thread, which dispatches no messages after (as moray-cli's). */
bool juceHosting (const juce::String& bundle, bool runFirst)
{
    new juce::ScopedJuceInitialiser_GUI();
    auto loaded = hosting::loadVst3 (juce::File (bundle), { {}, sampleRate, blockSize, true, false });
    if (loaded.instance == nullptr)
        return false;

    auto* plugin = loaded.instance.release();
    juce::AudioBuffer<float> audio (juce::jmax (2, plugin->getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; runFirst && i < 2 * static_cast<int> (sampleRate) / blockSize; ++i)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), 0.1f, blockSize);
        plugin->processBlock (audio, midi);
    }
    return true;
}
} // namespace

/** The matched settings, by their titles: -30 dB, 4:1, 5 ms, 80 ms, no make-up. */
void setMatched (Vst3Processor& plugin, int block)
{
    const std::pair<juce::String, double> settings[] = { { "Threshold", -30.0 }, { "Ratio", 4.0 },
                                                         { "Attack", 5.0 },      { "Release", 80.0 },
                                                         { "Output", 0.0 },      { "Auto MakeUp", 0.0 },
                                                         { "Auto Release", 0.0 } };

    std::vector<Vst3Processor::Change> changes;
    for (const auto& [title, plain] : settings)
        if (const auto id = plugin.parameterId (title); id >= 0)
        {
            const auto paramId = static_cast<Steinberg::Vst::ParamID> (id);
            changes.push_back ({ paramId, plugin.normalised (paramId, plain) });
        }

    std::vector<float> silence (static_cast<size_t> (block), 0.0f), left = silence, right = silence;
    plugin.process ({ silence.data(), silence.data() }, { left.data(), right.data() }, block, changes);
}

void printBlockCosts (const juce::String& moray)
{
    constexpr double seconds = 20.0;
    const auto take = bench::stereoBass (sampleRate, seconds);
    const auto& left = take.left;
    const auto& right = take.right;

    bench::printMatchedCostHeading ("Through the VST3 interfaces alone", seconds);

    std::map<int, std::vector<double>> costs;
    for (const int block : { 64, 512 })
    {
        Vst3Module morayModule { juce::File (moray) };
        std::vector<std::unique_ptr<Vst3Processor>> plugins;
        for (auto* module : { &morayModule })
            if (module->isOpen())
                plugins.push_back (std::make_unique<Vst3Processor> (*module, Steinberg::Vst::SpeakerArr::kStereo,
                                                                    Steinberg::Vst::SpeakerArr::kStereo, sampleRate,
                                                                    block));

        std::vector<std::function<void()>> works;
        for (size_t i = 0; i < plugins.size(); ++i)
        {
            setMatched (*plugins[i], block);
            works.push_back (
                [&plugin = *plugins[i], &left, &right, block]
                {
                    std::vector<float> inL (static_cast<size_t> (block)), inR = inL, outL = inL, outR = inL;
                    for (size_t start = 0; start + static_cast<size_t> (block) <= left.size();
                         start += static_cast<size_t> (block))
                    {
                        std::copy_n (left.begin() + static_cast<long> (start), block, inL.begin());
                        std::copy_n (right.begin() + static_cast<long> (start), block, inR.begin());
                        plugin.process ({ inL.data(), inR.data() }, { outL.data(), outR.data() }, block);
                    }
                });
        }
        costs[block] = bench::costsPerAudioSecond (works, seconds);
    }

    // ZamCompX2 (DPF) asks for the output parameter queue the bare loader
    // does not give; it is measured through JUCE's hosting (moray_bench_hosted).
    const char* names[] = { "Moray.vst3" };
    for (size_t i = 0; i < costs[64].size(); ++i)
        std::printf ("%-26s %6.0f us %6.0f us %8.2fx\n", names[i], costs[64][i] * 1e6, costs[512][i] * 1e6,
                     costs[64][i] / costs[512][i]);
    std::printf ("\n");
}

int main (int argc, char** argv)
{
    const juce::String moray = argc > 1 ? juce::String (argv[1]) : juce::String (MORAY_VST3_BUNDLE);
    const std::pair<const char*, juce::String> plugins[] = { { "Moray.vst3", moray },
                                                             { "ZamCompX2.vst3", "/usr/lib/vst3/ZamCompX2.vst3" } };

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        printBlockCosts (moray);
    }

    std::printf ("Idle VST3, each in a process of its own; CPU of all its threads and the times they are scheduled\n");
    std::printf ("%-44s %18s %18s\n", "", "made, never run", "after running");

    for (const auto& [name, bundle] : plugins)
    {
        for (const bool juce : { false, true })
        {
            const auto label = juce::String (name) + (juce ? ", JUCE's hosting (moray-cli)" : ", no run loop offered");
            const auto measure = [&] (bool runFirst) {
                return bench::idleCost (
                    [&] { return juce ? juceHosting (bundle, runFirst) : bareInterfaces (bundle, runFirst); });
            };
            const auto never = measure (false), after = measure (true);
            if (never.msPerSecond < 0.0)
            {
                std::printf ("%-44s not found at %s\n", label.toRawUTF8(), bundle.toRawUTF8());
                break;
            }
            if (after.msPerSecond < 0.0)
                std::printf ("%-44s %6.3f ms/s %4.0f/s %18s\n", label.toRawUTF8(), never.msPerSecond,
                             never.wakesPerSecond, "(not run)");
            else
                std::printf ("%-44s %6.3f ms/s %4.0f/s %6.3f ms/s %4.0f/s\n", label.toRawUTF8(), never.msPerSecond,
                             never.wakesPerSecond, after.msPerSecond, after.wakesPerSecond);
        }
    }
    return 0;
}
