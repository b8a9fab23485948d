// Moray.lv2 beside Debian's LV2 compressors, each run through lilv as a host
// runs it (x42 darc stereo and as two mono instances, Ardour's a-comp, LSP
// Compressor, ZamCompX2), at matched settings (-30 dB, 4:1, 5 ms, 80 ms, no
// make-up): the CPU each takes per second of stereo audio at 64- and
// 512-sample blocks, and what each costs while it does nothing (made and
// activated, never run; and after running, once the audio stops): CPU time
// and wake-ups per second of all its threads, in a process of its own.
//
//   moray_bench_lv2 [MORAY_URI]   (lilv finds the plug-ins on LV2_PATH)

#include "BenchBass.h"
#include "BenchSupport.h"
#include "IdleCost.h"

#include "host/Lv2Runner.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using lv2_runner::find;
using lv2_runner::HostFeatures;
using lv2_runner::Running;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double seconds = 20.0;

struct Peer
{
    std::string label, uri;
    int instances; ///< 2: two mono instances, one per channel
    lv2_runner::Settings settings;
};

std::vector<Peer> peers (const std::string& morayUri)
{
    const std::vector<std::pair<std::string, float>> darc { { "threshold", -30.0f }, { "Ratio", 0.75f },
                                                            { "attack", 0.005f },    { "release", 0.08f },
                                                            { "inputgain", 0.0f },   { "hold", 0.0f },
                                                            { "enable", 1.0f } };
    return {
        { "Moray.lv2",
          morayUri,
          1,
          { { "threshold", -30.0f },
            { "ratio", 4.0f },
            { "attack", 5.0f },
            { "release", 80.0f },
            { "output", 0.0f },
            { "autoMakeUp", 0.0f },
            { "autoRelease", 0.0f } } },
        { "x42 darc (stereo)", "http://gareus.org/oss/lv2/darc#stereo", 1, darc },
        { "x42 darc (two mono)", "http://gareus.org/oss/lv2/darc#mono", 2, darc },
        { "a-comp (stereo)",
          "urn:ardour:a-comp#stereo",
          1,
          { { "thr", -30.0f },
            { "rat", 4.0f },
            { "att", 5.0f },
            { "rel", 80.0f },
            { "kn", 0.0f },
            { "mak", 0.0f },
            { "enable", 1.0f },
            { "sidech", 0.0f } } },
        { "LSP Compressor (stereo)",
          "http://lsp-plug.in/plugins/lv2/compressor_stereo",
          1,
          { { "al", std::pow (10.0f, -30.0f / 20.0f) },
            { "at", 5.0f },
            { "rt", 80.0f },
            { "cr", 4.0f },
            { "kn", 1.0f },
            { "mk", 1.0f },
            { "rrl", 0.0f },
            { "cm", 0.0f },
            { "enabled", 1.0f } } },
        { "ZamCompX2",
          "urn:zamaudio:ZamCompX2",
          1,
          { { "thr", -30.0f }, { "rat", 4.0f }, { "att", 5.0f }, { "rel", 80.0f }, { "kn", 0.0f }, { "mak", 0.0f } } },
    };
}

/** The peer's instances, or none if lilv cannot find or make them. */
std::vector<std::unique_ptr<Running>> make (LilvWorld* world, HostFeatures& host, const Peer& peer)
{
    std::vector<std::unique_ptr<Running>> made;
    const auto* plugin = find (world, peer.uri);
    for (int i = 0; plugin != nullptr && i < peer.instances; ++i)
    {
        made.push_back (std::make_unique<Running> (world, plugin, host, peer.settings));
        if (made.back()->instance == nullptr)
            return {};
    }
    return made;
}

/** The work of running the whole take through the instances, block by block. */
std::function<void()> processAll (std::vector<std::unique_ptr<Running>>& instances, const std::vector<float>& left,
                                  const std::vector<float>& right, int blockSize)
{
    auto in =
        std::make_shared<std::vector<std::vector<float>>> (2, std::vector<float> (static_cast<size_t> (blockSize)));
    auto out =
        std::make_shared<std::vector<std::vector<float>>> (2, std::vector<float> (static_cast<size_t> (blockSize)));

    return [&instances, &left, &right, blockSize, in, out]
    {
        float* inputs[2] = { (*in)[0].data(), (*in)[1].data() };
        float* outputs[2] = { (*out)[0].data(), (*out)[1].data() };
        const auto n = static_cast<size_t> (blockSize);

        for (size_t start = 0; start + n <= left.size(); start += n)
        {
            std::copy (left.begin() + static_cast<long> (start), left.begin() + static_cast<long> (start + n),
                       inputs[0]);
            std::copy (right.begin() + static_cast<long> (start), right.begin() + static_cast<long> (start + n),
                       inputs[1]);
            for (size_t i = 0; i < instances.size(); ++i)
                instances[i]->run (inputs, outputs, 2, static_cast<int> (i), static_cast<uint32_t> (blockSize));
        }
    };
}

/** What the peer costs while it does nothing, in a process of its own: made
    and activated, and (when `runFirst`) after two seconds of audio.
*/
bench::IdleCost idleCost (const Peer& peer, bool runFirst)
{
    return bench::idleCost (
        [&peer, runFirst]
        {
            // Left to the process's end: it is killed, not returned from.
            LilvWorld* world = lilv_world_new();
            lilv_world_load_all (world);
            auto* host = new HostFeatures (sampleRate, 512);
            auto* instances = new std::vector<std::unique_ptr<Running>> (make (world, *host, peer));

            if (! instances->empty() && runFirst)
            {
                std::vector<float> left (static_cast<size_t> (2 * sampleRate), 0.1f), right = left;
                processAll (*instances, left, right, 512)();
            }
            return ! instances->empty();
        });
}
} // namespace

int main (int argc, char** argv)
{
    const std::string morayUri = argc > 1 ? argv[1] : "https://coveaudio.com/plugins/moray";
    const auto all = peers (morayUri);

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    if (const auto* moray = find (world, morayUri))
        std::printf ("Moray.lv2: %s\n", lilv_node_as_uri (lilv_plugin_get_bundle_uri (moray)));

    const auto take = bench::stereoBass (sampleRate, seconds);

    std::printf ("\n");
    bench::printMatchedCostHeading ("Through lilv", seconds);

    std::map<std::string, std::map<int, double>> costs;
    for (const int blockSize : { 64, 512 })
    {
        HostFeatures host (sampleRate, blockSize);
        std::vector<std::vector<std::unique_ptr<Running>>> made;
        made.reserve (all.size()); // the works hold references to its elements
        std::vector<std::function<void()>> works;
        std::vector<std::string> labels;

        for (const auto& peer : all)
        {
            made.push_back (make (world, host, peer));
            if (made.back().empty())
                continue;
            works.push_back (processAll (made.back(), take.left, take.right, blockSize));
            labels.push_back (peer.label);
        }

        const auto measured = bench::costsPerAudioSecond (works, seconds);
        for (size_t i = 0; i < labels.size(); ++i)
            costs[labels[i]][blockSize] = measured[i];
    }

    for (const auto& peer : all)
    {
        const auto it = costs.find (peer.label);
        if (it == costs.end())
        {
            std::printf ("%-26s not found (its Debian package: x42-plugins, lsp-plugins-lv2, ardour or zam-plugins)\n",
                         peer.label.c_str());
            continue;
        }
        const double at64 = it->second[64], at512 = it->second[512];
        std::printf ("%-26s %6.0f µs %6.0f µs %8.2fx\n", peer.label.c_str(), at64 * 1e6, at512 * 1e6, at64 / at512);
    }

    std::printf ("\nIdle, each in a process of its own; CPU of all its threads and the times they are scheduled\n");
    std::printf ("%-26s %18s %18s\n", "", "made, never run", "after running");
    for (const auto& peer : all)
    {
        if (costs.find (peer.label) == costs.end())
            continue;
        const auto never = idleCost (peer, false), after = idleCost (peer, true);
        std::printf ("%-26s %6.3f ms/s %4.0f/s %6.3f ms/s %4.0f/s\n", peer.label.c_str(), never.msPerSecond,
                     never.wakesPerSecond, after.msPerSecond, after.wakesPerSecond);
    }

    lilv_world_free (world);
    return 0;
}
