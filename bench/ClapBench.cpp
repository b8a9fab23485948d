// Moray.clap beside ZamCompX2.clap and Moray.vst3, each through its format's
// interfaces alone (the tests' own CLAP and VST3 hosts): the CPU each takes
// per second of stereo audio at 64- and 512-sample blocks, at matched
// settings, and what each CLAP costs while it does nothing, in a process of
// its own: made, activated and never run, and after running two seconds of
// audio, in a host that offers its run loop (posix-fd-support) and no window.
//
//   moray_bench_clap [path/to/Moray.clap]

#include "BenchBass.h"
#include "BenchSupport.h"
#include "IdleCost.h"
#include "plugin/Parameters.h"
#include "support/ClapHost.h"
#include "support/Vst3Module.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <cstdio>
#include <map>

namespace
{
// Also fixes the length of the idle warm-up, which counts its blocks from this rate.
constexpr double sampleRate = 48000.0;
constexpr double seconds = 20.0;

using Settings = std::vector<std::pair<juce::String, double>>;

/** The matched settings by the parameters' names: -30 dB, 4:1, 5 ms, 80 ms, no make-up. */
const Settings moraySettings { { "Threshold", -30.0 }, { "Ratio", 4.0 },  { "Attack", 5.0 },
                               { "Release", 80.0 },    { "Output", 0.0 }, { "Auto MakeUp", 0.0 },
                               { "Auto Release", 0.0 } };
// Each name must equal the one the plug-in reports, character for character: settingEvents passes
// over a name it cannot find without a message, and that setting then stays as it was.
const Settings zamSettings { { "Threshold", -30.0 }, { "Ratio", 4.0 }, { "Attack", 5.0 },
                             { "Release", 80.0 },    { "Knee", 0.0 },  { "Makeup", 0.0 } };

// Walks the plug-in's own parameter list and makes an event for each one whose name is in the
// settings, since CLAP addresses parameters by id and the table knows only names. A plug-in
// without the params extension yields an empty list.
std::vector<clap_event_param_value> settingEvents (const ClapHost& host, const Settings& settings)
{
    std::vector<clap_event_param_value> events;
    const auto* params = host.extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    for (std::uint32_t i = 0; params != nullptr && i < params->count (&host.getPlugin()); ++i)
    {
        clap_param_info info {};
        params->get_info (&host.getPlugin(), i, &info);
        for (const auto& [name, value] : settings)
            if (name == info.name)
                events.push_back (ClapHost::valueEvent (info.id, value));
    }
    return events;
}

// Gives null when the host is not ready or refuses to activate; both callers check for that before
// using the result.
std::unique_ptr<ClapHost> makeClap (const ClapModule& module, int block)
{
    ClapHost::Options options;
    options.gui = false;
    auto host = std::make_unique<ClapHost> (module, options);
    if (! host->isReady() || ! host->activate (sampleRate, static_cast<std::uint32_t> (block)))
        return nullptr;
    return host;
}

void printBlockCosts (const juce::String& morayClap, const juce::String& morayVst3)
{
    // The works below hold this by reference, so it has to outlive both passes of the loop.
    const auto take = bench::stereoBass (sampleRate, seconds);
    bench::printMatchedCostHeading ("Through the CLAP and VST3 interfaces alone", seconds);

    // Opened once for both block sizes and declared outside the loop, so that the modules outlive
    // the hosts made from them.
    const ClapModule moray { juce::File (morayClap) }, zam { juce::File ("/usr/lib/clap/ZamCompX2.clap") };
    const std::pair<const char*, const ClapModule*> claps[] = { { "Moray.clap", &moray }, { "ZamCompX2.clap", &zam } };

    std::vector<std::string> names;
    std::map<int, std::vector<double>> costs;
    // Each size gets fresh instances. At 48 kHz, 20 s is 960000 samples: 15000 blocks of 64 or
    // 1875 of 512, so neither size leaves a tail.
    for (const int block : { 64, 512 })
    {
        const auto n = static_cast<std::size_t> (block);
        std::vector<std::unique_ptr<ClapHost>> hosts;
        std::vector<std::function<void()>> works;
        names.clear();

        for (const auto& [name, module] : claps)
        {
            auto host = module->isOpen() ? makeClap (*module, block) : nullptr;
            // A skipped plug-in adds neither a name nor a work, which keeps names[i] and the cost
            // at index i about the same plug-in.
            if (host == nullptr)
                continue;
            std::vector<float> silence (n), outL (n), outR (n);
            // The settings travel as events with one silent block, outside the timing; the timed
            // runs send none and rely on the plug-in keeping these values.
            host->process ({ silence.data(), silence.data() }, { outL.data(), outR.data() },
                           static_cast<std::uint32_t> (block),
                           settingEvents (*host, name == std::string ("Moray.clap") ? moraySettings : zamSettings));
            // The reference is to the object on the heap, so it stays valid when the unique_ptr
            // moves into hosts below.
            works.push_back (
                [&plugin = *host, &take, n]
                {
                    std::vector<float> inL (n), inR (n), outL (n), outR (n);
                    // Only whole blocks run; a remainder shorter than n would be dropped. The
                    // copying is timed too, but every work here does the same, so it weighs on all
                    // alike.
                    for (std::size_t start = 0; start + n <= take.left.size(); start += n)
                    {
                        std::copy_n (take.left.begin() + static_cast<long> (start), n, inL.begin());
                        std::copy_n (take.right.begin() + static_cast<long> (start), n, inR.begin());
                        plugin.process ({ inL.data(), inR.data() }, { outL.data(), outR.data() },
                                        static_cast<std::uint32_t> (n));
                    }
                });
            names.push_back (name);
            hosts.push_back (std::move (host));
        }

        Vst3Module vst3Module { juce::File (morayVst3) };
        std::unique_ptr<Vst3Processor> vst3;
        if (vst3Module.isOpen())
        {
            vst3 = std::make_unique<Vst3Processor> (vst3Module, Steinberg::Vst::SpeakerArr::kStereo,
                                                    Steinberg::Vst::SpeakerArr::kStereo, sampleRate, block);
            std::vector<Vst3Processor::Change> changes;
            for (const auto& [title, plain] : moraySettings)
                if (const auto id = vst3->parameterId (title); id >= 0)
                {
                    // VST3 takes normalised values, so the plain one is mapped linearly on the
                    // parameter's range: in a range of -60 to 0, for example, -30 would become
                    // 0.5.
                    for (const auto& p : parameters::all)
                        if (title == p.name)
                            changes.push_back ({ static_cast<Steinberg::Vst::ParamID> (id),
                                                 (plain - p.minimum) / (p.maximum - p.minimum) });
                }
            std::vector<float> silence (n), outL (n), outR (n);
            vst3->process ({ silence.data(), silence.data() }, { outL.data(), outR.data() }, block, changes);
            works.push_back (
                [&plugin = *vst3, &take, n, block]
                {
                    std::vector<float> inL (n), inR (n), outL (n), outR (n);
                    for (std::size_t start = 0; start + n <= take.left.size(); start += n)
                    {
                        std::copy_n (take.left.begin() + static_cast<long> (start), n, inL.begin());
                        std::copy_n (take.right.begin() + static_cast<long> (start), n, inR.begin());
                        plugin.process ({ inL.data(), inR.data() }, { outL.data(), outR.data() }, block);
                    }
                });
            names.push_back ("Moray.vst3");
        }

        // Has to run inside the loop body, while the instances the works refer to still exist.
        costs[block] = bench::costsPerAudioSecond (works, seconds);
    }

    // Costs are seconds per second of audio, hence the factor 1e6 for microseconds. With 300 us at
    // 64 and 200 us at 512, the last column reads 1.50x: what the smaller blocks add.
    for (std::size_t i = 0; i < names.size(); ++i)
        std::printf ("%-26s %6.0f us %6.0f us %8.2fx\n", names[i].c_str(), costs[64][i] * 1e6, costs[512][i] * 1e6,
                     costs[64][i] / costs[512][i]);
    std::printf ("\n");
}

/** Made, activated, and run for two seconds if asked; lives until the process is killed. */
bool idleClap (const juce::String& file, bool runFirst)
{
    // Never deleted, because the module must stay loaded while the process idles.
    auto* module = new ClapModule (juce::File (file));
    if (! module->isOpen())
        return false;
    auto host = makeClap (*module, 512);
    if (host == nullptr)
        return false;

    std::vector<float> left (512, 0.1f), right = left;
    // The count is 96000 / 512 in whole numbers, 187 blocks, or about 1.99 s.
    for (int i = 0; runFirst && i < 2 * static_cast<int> (sampleRate) / 512; ++i)
        host->process ({ left.data(), right.data() }, { left.data(), right.data() }, 512);
    // Lets go of the host without destroying it; otherwise it would end with this function and
    // leave nothing to measure.
    host.release();
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    // The argument replaces only the CLAP; the VST3 is the one set at build time.
    const juce::String moray = argc > 1 ? juce::String (argv[1]) : juce::String (MORAY_CLAP_FILE);
    // Its hosts and modules are local to it, so they are gone before the idle measurements fork
    // their processes.
    printBlockCosts (moray, MORAY_VST3_BUNDLE);

    std::printf ("Idle CLAP, each in a process of its own; CPU of all its threads and the times they are scheduled\n");
    std::printf ("%-26s %18s %18s\n", "", "made, never run", "after running");
    for (const auto& [name, file] : { std::pair<const char*, juce::String> { "Moray.clap", moray },
                                      { "ZamCompX2.clap", "/usr/lib/clap/ZamCompX2.clap" } })
    {
        // Each call forks anew, settles for two seconds and measures for ten, so the four calls
        // take about 48 s in all.
        const auto never = bench::idleCost ([&] { return idleClap (file, false); });
        const auto after = bench::idleCost ([&] { return idleClap (file, true); });
        // A failed set-up leaves the cost at its default of -1, which no real measurement should
        // give.
        if (never.msPerSecond < 0.0 || after.msPerSecond < 0.0)
            std::printf ("%-26s could not be loaded from %s\n", name, file.toRawUTF8());
        else
            std::printf ("%-26s %6.3f ms/s %4.0f/s %6.3f ms/s %4.0f/s\n", name, never.msPerSecond, never.wakesPerSecond,
                         after.msPerSecond, after.wakesPerSecond);
    }
    return 0;
}
