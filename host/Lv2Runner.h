/*
 * Loads an LV2 plug-in through lilv and runs it block by block. HostFeatures comes first and must
 * outlive each Running made with it, since the plug-in is handed pointers into it. Running
 * instantiates, connects control and atom ports and activates; run() then connects the caller's
 * audio buffers, resets the atom headers and processes. Destruction deactivates and frees the
 * instance.
 */
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

/** Any LV2 effect run through lilv as a plain host runs it, without JUCE:
    the benchmarks run Debian's compressors beside Moray.lv2 with it, and the
    tests make references with them.
*/
namespace lv2_runner
{
/** Control values by port symbol. */
using Settings = std::vector<std::pair<std::string, float>>;

/** The URID map and options a host gives, with the block length it runs. */
struct HostFeatures
{
    HostFeatures (double sampleRate, int blockSize)
    {
        map = { this,
                [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<HostFeatures*> (h)->id (uri); } };
        unmap = { this,
                  [] (LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<HostFeatures*> (h)->uri (urid); } };
        block = blockSize;
        rate = static_cast<float> (sampleRate);

        const auto atomInt = id (LV2_ATOM__Int);
        // The options hold the addresses of block and rate, not their values, so both are set
        // beforehand. Minimum, maximum and nominal length are equal, which promises the plug-in a
        // fixed block; callers of run() must keep to it. The entry with key 0 ends the list.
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
        // Pointers are taken only once features is complete, as adding to it later could move its
        // elements. LV2 expects the list to end in a null pointer.
        for (auto& f : features)
            list.push_back (&f);
        list.push_back (nullptr);
    }

    LV2_URID id (const char* uri)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Numbers start at 1 and uris grows in step, so URID n is found at uris[n - 1]. A URI seen
        // before keeps its number and adds nothing.
        const auto [it, added] = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        if (added)
            uris.push_back (it->first);
        return it->second;
    }

    const char* uri (LV2_URID urid)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // 0 and numbers not yet handed out give nullptr.
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    // A mutex can be neither copied nor moved, so neither can this struct, which keeps the stored
    // pointers to its own members valid.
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
    Running (LilvWorld* world, const LilvPlugin* plugin, HostFeatures& host, const Settings& settings)
    {
        // If this fails, instance stays null and no ports are set up. Callers must check it before
        // run(), which does not.
        instance = lilv_plugin_instantiate (plugin, host.rate, host.list.data());
        if (instance == nullptr)
            return;

        const auto ports = lilv_plugin_get_num_ports (plugin);
        // Sized once, before any port is connected: the plug-in keeps the address of its element,
        // so this vector must not be resized afterwards.
        controls.assign (ports, 0.0f);
        // NAN marks a port without a default, which then starts at 0.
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
                // Only noted here, because the buffers may differ from block to block; run()
                // connects them.
                audioPorts.push_back ({ i, isInput });
            }
            else if (lilv_port_is_a (plugin, port, control))
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                // Symbols that match no input control are ignored, and the last of several entries
                // for one symbol wins. Values are not clamped to the port's range.
                for (const auto& [name, value] : settings)
                    if (name == symbol && isInput)
                        controls[i] = value;
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, atom))
            {
                // 64-bit elements give the 8-byte alignment atoms need, here 8192 bytes in all.
                // When atoms grows, the inner vectors are moved and their storage stays put, so
                // addresses already connected remain valid.
                auto& buffer = atoms.emplace_back (std::vector<std::uint64_t> (8192 / 8));
                atomPorts.push_back ({ i, isInput, atoms.size() - 1 });
                lilv_instance_connect_port (instance, i, buffer.data());
            }
            else
            {
                lilv_instance_connect_port (instance, i, nullptr);
            }
        }

        // lilv_new_uri() gives these nodes to the caller, who has to free them.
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
            // Inputs and outputs count separately, and the channel wraps: with two channels from
            // 0, three inputs read channels 0, 1 and 0. A mono plug-in can cover stereo as two
            // instances, with firstChannel 0 and 1. numChannels must not be 0.
            lilv_instance_connect_port (instance, port.index, (port.input ? in : out)[next % numChannels]);
            ++next;
        }

        for (const auto& port : atomPorts)
        {
            auto* header = reinterpret_cast<LV2_Atom_Sequence*> (atoms[port.buffer].data());
            // Set before each block, since the plug-in writes its own header over an output
            // buffer. An input becomes a sequence holding just its body header, so no events. An
            // output is a chunk whose size tells the plug-in the room it has: 8192 - 8 = 8184
            // bytes.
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
        // An index into atoms.
        size_t buffer;
    };

    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<AudioPort> audioPorts;
    std::vector<AtomPort> atomPorts;
    std::vector<std::vector<std::uint64_t>> atoms;
    LV2_URID sequence = 0, chunk = 0;
};

/** The plug-in with this URI in the world, or nullptr. */
inline const LilvPlugin* find (LilvWorld* world, const std::string& uri)
{
    LilvNode* node = lilv_new_uri (world, uri.c_str());
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
    // The node serves only the lookup; the plug-in returned belongs to the world and must not be
    // freed by the caller.
    lilv_node_free (node);
    return plugin;
}
} // namespace lv2_runner
