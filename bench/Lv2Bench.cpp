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

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double seconds = 20.0;

struct Peer
{
    std::string label, uri;
    int instances; ///< 2: two mono instances, one per channel
    std::vector<std::pair<std::string, float>> settings;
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

//==============================================================================
/** The URID map and options a host gives, with the block length it runs. */
struct HostFeatures
{
    explicit HostFeatures (int blockSize)
    {
        map = { this,
                [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<HostFeatures*> (h)->id (uri); } };
        unmap = { this,
                  [] (LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<HostFeatures*> (h)->uri (urid); } };
        block = blockSize;
        rate = static_cast<float> (sampleRate);

        const auto atomInt = id (LV2_ATOM__Int);
        options = { { LV2_OPTIONS_INSTANCE, 0, id (LV2_BUF_SIZE__maxBlockLength), sizeof (int), atomInt, &block },
                    { LV2_OPTIONS_INSTANCE, 0, id (LV2_BUF_SIZE__minBlockLength), sizeof (int), atomInt, &block },
                    { LV2_OPTIONS_INSTANCE, 0, id (LV2_BUF_SIZE__nominalBlockLength), sizeof (int), atomInt, &block },
                    { LV2_OPTIONS_INSTANCE, 0, id ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float),
                      id (LV2_ATOM__Float), &rate },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };

        features = { { LV2_URID__map, &map },
                     { LV2_URID__unmap, &unmap },
                     { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        for (auto& f : features)
            list.push_back (&f);
        list.push_back (nullptr);
    }

    LV2_URID id (const char* uri)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto [it, added] = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        if (added)
            uris.push_back (it->first);
        return it->second;
    }

    const char* uri (LV2_URID urid)
    {
        const std::lock_guard<std::mutex> guard (lock);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
    LV2_URID_Map map;
    LV2_URID_Unmap unmap;
    int block;
    float rate;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> list;
};

/** One instance with its ports connected: audio in and out, every control at
    its default or the peer's setting, atom ports with empty sequences.
*/
struct Running
{
    Running (LilvWorld* world, const LilvPlugin* plugin, HostFeatures& host, const Peer& peer)
    {
        instance = lilv_plugin_instantiate (plugin, sampleRate, host.list.data());
        if (instance == nullptr)
            return;

        const auto ports = lilv_plugin_get_num_ports (plugin);
        controls.assign (ports, 0.0f);
        std::vector<float> defaults (ports, NAN);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

        LilvNode* audio = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
        LilvNode* control = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
        LilvNode* input = lilv_new_uri (world, LILV_URI_INPUT_PORT);
        LilvNode* atom = lilv_new_uri (world, LV2_ATOM__AtomPort);

        for (uint32_t i = 0; i < ports; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, input);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));

            if (lilv_port_is_a (plugin, port, audio))
            {
                audioPorts.push_back ({ i, isInput });
            }
            else if (lilv_port_is_a (plugin, port, control))
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                for (const auto& [name, value] : peer.settings)
                    if (name == symbol && isInput)
                        controls[i] = value;
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, atom))
            {
                auto& buffer = atoms.emplace_back (std::vector<std::uint64_t> (8192 / 8));
                atomPorts.push_back ({ i, isInput, atoms.size() - 1 });
                lilv_instance_connect_port (instance, i, buffer.data());
            }
            else
            {
                lilv_instance_connect_port (instance, i, nullptr);
            }
        }

        for (auto* node : { audio, control, input, atom })
            lilv_node_free (node);

        sequence = host.id (LV2_ATOM__Sequence);
        chunk = host.id (LV2_ATOM__Chunk);
        lilv_instance_activate (instance);
    }

    ~Running()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    /** Runs one block, its audio the given channels (each instance's audio
        ports take them in order, from `firstChannel`).
    */
    void run (float* const* in, float* const* out, int numChannels, int firstChannel, uint32_t numSamples)
    {
        int nextIn = firstChannel, nextOut = firstChannel;
        for (const auto& port : audioPorts)
        {
            auto& next = port.input ? nextIn : nextOut;
            lilv_instance_connect_port (instance, port.index, (port.input ? in : out)[next % numChannels]);
            ++next;
        }

        for (const auto& port : atomPorts)
        {
            auto* header = reinterpret_cast<LV2_Atom_Sequence*> (atoms[port.buffer].data());
            header->atom.type = port.input ? sequence : chunk;
            header->atom.size = port.input ? sizeof (LV2_Atom_Sequence_Body)
                                           : static_cast<uint32_t> (atoms[port.buffer].size() * 8 - sizeof (LV2_Atom));
            header->body.unit = 0;
            header->body.pad = 0;
        }

        lilv_instance_run (instance, numSamples);
    }

    struct AudioPort
    {
        uint32_t index;
        bool input;
    };
    struct AtomPort
    {
        uint32_t index;
        bool input;
        size_t buffer;
    };

    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<AudioPort> audioPorts;
    std::vector<AtomPort> atomPorts;
    std::vector<std::vector<std::uint64_t>> atoms;
    LV2_URID sequence = 0, chunk = 0;
};

const LilvPlugin* find (LilvWorld* world, const std::string& uri)
{
    LilvNode* node = lilv_new_uri (world, uri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
    lilv_node_free (node);
    return plugin;
}

/** The peer's instances, or none if lilv cannot find or make them. */
std::vector<std::unique_ptr<Running>> make (LilvWorld* world, HostFeatures& host, const Peer& peer)
{
    std::vector<std::unique_ptr<Running>> made;
    const auto* plugin = find (world, peer.uri);
    for (int i = 0; plugin != nullptr && i < peer.instances; ++i)
    {
        made.push_back (std::make_unique<Running> (world, plugin, host, peer));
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
            auto* host = new HostFeatures (512);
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
        HostFeatures host (blockSize);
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
