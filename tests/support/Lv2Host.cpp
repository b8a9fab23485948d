/*
 * Loads an LV2 plugin bundle through lilv and acts as its host for tests: it reads port and preset
 * data, runs audio, saves and restores state and opens the plugin's window. One World, with the
 * lilv world, the plugin and the URID map, is shared by the host object and its instances, so the
 * host must outlive them. An instance connects its own buffers to the plugin's ports. Control
 * values set by hand, by a preset, by a session or by the window land in the same float array,
 * which the plugin reads at the next run. Patch events are queued first and delivered by that run,
 * which returns the float properties the plugin reports back.
 */
#include "support/Lv2Host.h"

#include "support/XWindows.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <cstring>
#include <dlfcn.h>
#include <thread>

namespace
{
/** The URID map and unmap features: every URI gets the next number. */
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    // Index 0 is taken by an empty string because LV2 reserves URID 0 for "no URID". The first
    // mapped URI therefore gets 1, and an id is also the index of its text in this list.
    std::vector<std::string> uris { "" };

    LV2_URID map (const char* uri)
    {
        // The candidate id is the list's size before the insertion. A URI seen before leaves the
        // map as it was, the list does not grow, and the earlier id is returned, so ids and list
        // positions stay in step.
        const auto [it, added] = ids.emplace (uri, static_cast<LV2_URID> (uris.size()));
        if (added)
            uris.emplace_back (uri);
        return it->second;
    }

    // Both features hold this object's address as their handle, so a copied or moved map would
    // leave them pointing at the old one. World keeps the map in one place for its whole life.
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri)
                              { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id)
                                  {
                                      auto& self = *static_cast<UridMap*> (h);
                                      // An id that was never handed out gives null instead of
                                      // reading past the list.
                                      return id < self.uris.size() ? self.uris[id].c_str() : nullptr;
                                  } };
};

struct NodeDeleter
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;
} // namespace

// What the host and its instances share. The plugin pointer is borrowed from the lilv world and
// stays null unless exactly one plugin was found; it must not be used once the world is freed.
// Nodes made by uri() belong to the caller and have to go before the world does.
struct Lv2Host::World
{
    LilvWorld* lilv = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    UridMap urids;

    ~World() { lilv_world_free (lilv); }

    Node uri (const char* text) const { return Node (lilv_new_uri (lilv, text)); }
};

// Loads just this bundle, not the installed plugins, so the count below is about the bundle alone.
// With no plugin or more than one, the plugin pointer stays null, and the query methods then
// return empty results.
Lv2Host::Lv2Host (const juce::File& bundle) : world (std::make_unique<World>())
{
    // A bundle URI has to end in a slash, since the relative names in its manifest are resolved
    // against it.
    const auto path = juce::File::addTrailingSeparator (bundle.getFullPathName());
    const Node bundleUri (lilv_new_file_uri (world->lilv, nullptr, path.toRawUTF8()));
    lilv_world_load_bundle (world->lilv, bundleUri.get());

    const auto* plugins = lilv_world_get_all_plugins (world->lilv);
    if (lilv_plugins_size (plugins) == 1)
        world->plugin = lilv_plugins_get (plugins, lilv_plugins_begin (plugins));
}

// Defined here because the unique_ptr to World needs the complete type to delete it.
Lv2Host::~Lv2Host() = default;

juce::String Lv2Host::pluginUri() const
{
    return world->plugin != nullptr ? juce::String (lilv_node_as_uri (lilv_plugin_get_uri (world->plugin))) : "";
}

// Goes through the ports in index order and keeps the control ports, inputs and outputs alike; the
// input flag tells them apart. Audio and atom ports are skipped, so a position in the result is
// not a port index.
std::vector<Lv2Host::ControlPort> Lv2Host::controlPorts() const
{
    std::vector<ControlPort> result;
    if (world->plugin == nullptr)
        return result;

    const auto* plugin = world->plugin;
    const auto controlPort = world->uri (LV2_CORE__ControlPort);
    const auto inputPort = world->uri (LV2_CORE__InputPort);
    const auto toggled = world->uri (LV2_CORE__toggled);
    const auto enumeration = world->uri (LV2_CORE__enumeration);

    for (uint32_t index = 0; index < lilv_plugin_get_num_ports (plugin); ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        if (! lilv_port_is_a (plugin, port, controlPort.get()))
            continue;

        ControlPort c;
        c.symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
        // The name is a new node that the caller must free, hence the owning Node. The symbol
        // above is borrowed from the port and must not be freed.
        const Node name (lilv_port_get_name (plugin, port));
        c.name = lilv_node_as_string (name.get());
        c.input = lilv_port_is_a (plugin, port, inputPort.get());
        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
        // A bound that the plugin does not declare comes back as a null node and is stored as NaN,
        // which keeps it distinct from a declared 0. The range nodes belong to the caller and are
        // freed here.
        for (auto [node, value] : { std::pair { defaultValue, &c.defaultValue }, std::pair { minimum, &c.minimum },
                                    std::pair { maximum, &c.maximum } })
        {
            *value = node != nullptr ? lilv_node_as_float (node) : std::nanf ("");
            lilv_node_free (node);
        }
        c.toggled = lilv_port_has_property (plugin, port, toggled.get());
        c.enumeration = lilv_port_has_property (plugin, port, enumeration.get());

        if (auto* points = lilv_port_get_scale_points (plugin, port))
        {
            LILV_FOREACH (scale_points, i, points)
            {
                const auto* point = lilv_scale_points_get (points, i);
                // Keyed by value, so the points end up in ascending order whatever order lilv
                // gives. If two points share a value, the one read later replaces the label.
                c.scalePoints[lilv_node_as_float (lilv_scale_point_get_value (point))] =
                    lilv_node_as_string (lilv_scale_point_get_label (point));
            }
            lilv_scale_points_free (points);
        }
        result.push_back (c);
    }
    return result;
}

// Reads the patch:writable statements of the plugin's own description, so this lists what the
// plugin declares, without an instance being made.
juce::StringArray Lv2Host::writableProperties() const
{
    juce::StringArray found;
    if (world->plugin == nullptr)
        return found;

    const auto writable = world->uri (LV2_PATCH__writable);
    auto* values = lilv_plugin_get_value (world->plugin, writable.get());
    LILV_FOREACH (nodes, i, values)
    found.add (lilv_node_as_uri (lilv_nodes_get (values, i)));
    lilv_nodes_free (values);
    return found;
}

// Finds the presets that refer to this plugin and returns URI and label for each. A preset without
// a label is still listed, with an empty one; of several labels the first is taken.
std::vector<Lv2Host::Preset> Lv2Host::presets() const
{
    std::vector<Preset> result;
    if (world->plugin == nullptr)
        return result;

    const auto presetClass = world->uri (LV2_PRESETS__Preset);
    const auto label = world->uri (LILV_NS_RDFS "label");
    auto* related = lilv_plugin_get_related (world->plugin, presetClass.get());

    LILV_FOREACH (nodes, i, related)
    {
        const auto* preset = lilv_nodes_get (related, i);
        // The manifest usually holds little more than a link to the preset's own file. Loading the
        // resource brings that file's statements into the world, and without it the label lookup
        // below could find nothing.
        lilv_world_load_resource (world->lilv, preset);
        auto* labels = lilv_world_find_nodes (world->lilv, preset, label.get(), nullptr);
        const auto* first = labels != nullptr ? lilv_nodes_get_first (labels) : nullptr;
        result.push_back ({ juce::String (lilv_node_as_uri (preset)),
                            juce::String (first != nullptr ? lilv_node_as_string (first) : "") });
        lilv_nodes_free (labels);
    }

    lilv_nodes_free (related);
    return result;
}

// Writes a preset as a small bundle of its own, a state.ttl and a manifest.ttl in the folder.
// False means the preset could not be read, the folder could not be made or one of the files could
// not be written; files written before the failure stay.
bool Lv2Host::savePresetAsState (const juce::String& presetUri, const juce::File& folder) const
{
    const auto preset = world->uri (presetUri.toRawUTF8());
    lilv_world_load_resource (world->lilv, preset.get());
    auto* state = lilv_state_new_from_world (world->lilv, &world->urids.mapFeature, preset.get());
    if (state == nullptr || ! folder.createDirectory())
        return false;

    // lilv_state_save needs a state made from an instance (lilv 0.24 crashes
    // on one read from the world), so the state goes out as text, which is
    // what lilv_state_save writes for a state without files.
    const auto stateFile = folder.getChildFile ("state.ttl");
    const auto base = "file://" + juce::File::addTrailingSeparator (folder.getFullPathName());
    char* text = lilv_state_to_string (world->lilv, &world->urids.mapFeature, &world->urids.unmapFeature, state,
                                       (base + "state.ttl").toRawUTF8(), base.toRawUTF8());
    lilv_state_free (state);
    if (text == nullptr)
        return false;

    // The text uses the usual prefixes without declaring them.
    const juce::String prefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                                  "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                  "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";
    const bool written = stateFile.replaceWithText (prefixes + juce::String::fromUTF8 (text));
    lilv_free (text);

    // The manifest makes the bundle discoverable: it names the state as a preset, says which
    // plugin it applies to, and points to the file with the rest of the data.
    const juce::String manifest = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
                                  "<state.ttl> a pset:Preset ;\n\tlv2:appliesTo <"
                                  + pluginUri() + "> ;\n\trdfs:seeAlso <state.ttl> .\n";
    // The manifest is written only after the state file succeeded, so it does not announce a state
    // that failed to be written.
    return written && folder.getChildFile ("manifest.ttl").replaceWithText (manifest);
}

// An Instance object comes back even when the plugin could not be instantiated, so the caller has
// to check whether it is ready. It keeps a reference to this host's World.
std::unique_ptr<Lv2Host::Instance> Lv2Host::instantiate (const Options& options)
{
    return std::make_unique<Instance> (*world, options);
}

//==============================================================================
struct Lv2Host::Instance::Buffers
{
    // Options: integers either as LV2 says (4 bytes) or as Audacity passes them (8 bytes).
    int32_t narrow[3] {};
    int64_t wide[3] {};
    float sampleRate = 0.0f;
    // The plugin receives a pointer to this array's storage and the entries point at the fields
    // above. Nothing may be added once the options feature has taken the address.
    std::vector<LV2_Options_Option> options;

    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    // Kept for the life of the instance because the same null-terminated list is passed again when
    // state is saved or restored.
    std::vector<const LV2_Feature*> features;

    std::map<juce::String, uint32_t> controlIndex; ///< by symbol, input and output
    // One slot per port of any kind, so a port index is also an index here. The plugin holds
    // pointers to the slots of its control ports, so the vector must not be resized after they are
    // connected.
    std::vector<float> controls;
    std::vector<uint32_t> audioIn, audioOut;
    std::vector<std::vector<float>> audio;
    // UINT32_MAX stands for "no such port", as 0 is a valid port index.
    uint32_t atomIn = UINT32_MAX, atomOut = UINT32_MAX;
    bool connectAtomPorts = true;

    // Elements of eight bytes give the buffers the alignment that atoms need. The output has room
    // for 8192 * 8 = 65536 bytes.
    std::vector<uint64_t> inputSequence = std::vector<uint64_t> (64);
    std::vector<uint64_t> outputSequence = std::vector<uint64_t> (8192);

    /** Events for the next run, each an LV2_Atom_Event's bytes padded to 8. */
    std::vector<uint64_t> pendingEvents;
};

// Builds the options and features the caller asked for, instantiates the plugin, connects control
// and atom ports and activates it. Audio ports are only noted, as run() connects them to the
// caller's samples. On an early return the object exists without a plugin.
Lv2Host::Instance::Instance (World& w, const Options& o) : world (w), buffers (std::make_unique<Buffers>())
{
    if (world.plugin == nullptr)
        return;

    auto& b = *buffers;
    auto& urids = world.urids;
    const auto atomInt = urids.map (LV2_ATOM__Int);
    const char* lengths[] = { LV2_BUF_SIZE__minBlockLength, LV2_BUF_SIZE__maxBlockLength,
                              LV2_BUF_SIZE__nominalBlockLength };
    // The values belong to the three names above in the same order. With a block size of 512 the
    // plugin is told a minimum of 1, a maximum of 512 and a nominal length of 512.
    const int values[] = { 1, o.blockSize, o.blockSize };

    for (int i = 0; i < 3; ++i)
    {
        b.narrow[i] = values[i];
        b.wide[i] = values[i];
        // In the wide form the size says 8 bytes while the type given below is still atom:Int. The
        // pointer leads into the buffers, not to a local, so it stays valid after the constructor.
        const void* value = o.wideIntegerOptions ? static_cast<const void*> (&b.wide[i]) : &b.narrow[i];
        const auto size = static_cast<uint32_t> (o.wideIntegerOptions ? sizeof (int64_t) : sizeof (int32_t));
        b.options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (lengths[i]), size, atomInt, value });
    }

    b.sampleRate = static_cast<float> (o.sampleRate);
    b.options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float),
                           urids.map (LV2_ATOM__Float), &b.sampleRate });
    // An entry with key 0 and a null value ends the array; the plugin gets no count and reads
    // until it meets this.
    b.options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    b.mapFeature = { LV2_URID__map, &urids.mapFeature };
    b.unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
    // The address is taken after the last option was added, since a growing vector could move its
    // storage.
    b.optionsFeature = { LV2_OPTIONS__options, b.options.data() };
    b.boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    if (o.urids)
        b.features.insert (b.features.end(), { &b.mapFeature, &b.unmapFeature });
    if (o.options)
        b.features.push_back (&b.optionsFeature);
    if (o.boundedBlockLength)
        b.features.push_back (&b.boundedFeature);
    // The list of features is ended by a null pointer, and is so even if the caller switched all
    // of them off.
    b.features.push_back (nullptr);
    b.connectAtomPorts = o.atomPorts;

    auto* lilvInstance = lilv_plugin_instantiate (world.plugin, o.sampleRate, b.features.data());
    if (lilvInstance == nullptr)
        return;

    const auto audioPort = world.uri (LV2_CORE__AudioPort);
    const auto controlPort = world.uri (LV2_CORE__ControlPort);
    const auto atomPort = world.uri (LV2_ATOM__AtomPort);
    const auto inputPort = world.uri (LV2_CORE__InputPort);
    const auto numPorts = lilv_plugin_get_num_ports (world.plugin);
    // Sized before the loop, because the loop hands out addresses of single elements.
    b.controls.assign (numPorts, 0.0f);

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (world.plugin, index);
        const bool isInput = lilv_port_is_a (world.plugin, port, inputPort.get());

        if (lilv_port_is_a (world.plugin, port, controlPort.get()))
        {
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (world.plugin, port, &defaultValue, nullptr, nullptr);
            // A control starts at the plugin's declared default, or at 0 if it declares none.
            b.controls[index] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
            lilv_node_free (defaultValue);
            b.controlIndex[lilv_node_as_string (lilv_port_get_symbol (world.plugin, port))] = index;
            lilv_instance_connect_port (lilvInstance, index, &b.controls[index]);
        }
        else if (lilv_port_is_a (world.plugin, port, audioPort.get()))
        {
            (isInput ? b.audioIn : b.audioOut).push_back (index);
        }
        else if (lilv_port_is_a (world.plugin, port, atomPort.get()) && b.connectAtomPorts)
        {
            (isInput ? b.atomIn : b.atomOut) = index;
            lilv_instance_connect_port (lilvInstance, index,
                                        isInput ? b.inputSequence.data() : b.outputSequence.data());
        }
    }

    // The instance pointer is set only after activation, so the other methods either see no plugin
    // or one whose control ports are connected.
    lilv_instance_activate (lilvInstance);
    instance = lilvInstance;
}

// Deactivation has to come before the plugin is freed. The buffers are members, so they are
// released after this body and the ports stay valid until the plugin is gone.
Lv2Host::Instance::~Instance()
{
    if (auto* lilvInstance = static_cast<LilvInstance*> (instance))
    {
        lilv_instance_deactivate (lilvInstance);
        lilv_instance_free (lilvInstance);
    }
}

// A deactivate and activate pair makes the plugin reset its running state, such as delay lines.
// Port connections and control values are left as they are.
void Lv2Host::Instance::restart()
{
    if (auto* lilvInstance = static_cast<LilvInstance*> (instance))
    {
        lilv_instance_deactivate (lilvInstance);
        lilv_instance_activate (lilvInstance);
    }
}

// Writes the float that the plugin's port points at, so the plugin sees it at the next run without
// a further call. False means that no control port has this symbol.
bool Lv2Host::Instance::setControl (const juce::String& symbol, float value)
{
    const auto it = buffers->controlIndex.find (symbol);
    if (it == buffers->controlIndex.end())
        return false;
    buffers->controls[it->second] = value;
    return true;
}

// For an output port this is what the plugin last wrote there, or the starting value before a run.
// An unknown symbol gives NaN.
float Lv2Host::Instance::control (const juce::String& symbol) const
{
    const auto it = buffers->controlIndex.find (symbol);
    return it != buffers->controlIndex.end() ? buffers->controls[it->second] : std::nanf ("");
}

// Restores port values and the plugin's own state from a preset. The result is false if there is
// no running plugin or the preset holds no readable state.
bool Lv2Host::Instance::restorePreset (const juce::String& presetUri)
{
    if (! isReady())
        return false;

    const auto preset = world.uri (presetUri.toRawUTF8());
    lilv_world_load_resource (world.lilv, preset.get());
    return restoreWithPortValues (lilv_state_new_from_world (world.lilv, &world.urids.mapFeature, preset.get()));
}

// Returns the port values and the plugin's own state as text that restoreSession() can read back.
// An empty string means that there was no plugin or no state.
juce::String Lv2Host::Instance::saveSession()
{
    if (! isReady())
        return {};

    // lilv calls this with a port's symbol to learn its value. The callback has no captures, so
    // the instance comes in through the user pointer, and null says that the port is unknown.
    const auto getPortValue = [] (const char* symbol, void* self, uint32_t* size, uint32_t* type) -> const void*
    {
        auto& instance = *static_cast<Instance*> (self);
        const auto it = instance.buffers->controlIndex.find (juce::String::fromUTF8 (symbol));
        if (it == instance.buffers->controlIndex.end())
            return nullptr;
        *size = sizeof (float);
        *type = instance.world.urids.map (LV2_ATOM__Float);
        return &instance.buffers->controls[it->second];
    };

    // The four null pointers are the directories for files, so this works for state held entirely
    // in properties.
    auto* state = lilv_state_new_from_instance (
        world.plugin, static_cast<LilvInstance*> (instance), &world.urids.mapFeature, nullptr, nullptr, nullptr,
        nullptr, getPortValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, buffers->features.data());
    if (state == nullptr)
        return {};

    char* text = lilv_state_to_string (world.lilv, &world.urids.mapFeature, &world.urids.unmapFeature, state,
                                       "urn:moray-tests:session", nullptr);
    lilv_state_free (state);
    const auto session = text != nullptr ? juce::String::fromUTF8 (text) : juce::String();
    lilv_free (text);
    return session;
}

bool Lv2Host::Instance::restoreSession (const juce::String& session)
{
    return isReady()
           && restoreWithPortValues (
               lilv_state_new_from_string (world.lilv, &world.urids.mapFeature, session.toRawUTF8()));
}

// Takes ownership of the state and frees it, and accepts null, so callers can pass on the result
// of a lilv call directly. True means that a state was there to restore; it does not say whether
// the plugin accepted what it was given.
bool Lv2Host::Instance::restoreWithPortValues (void* lilvState)
{
    auto* state = static_cast<LilvState*> (lilvState);
    if (state == nullptr)
        return false;

    const auto setPortValue = [] (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto& instance = *static_cast<Instance*> (self);
        auto& urids = instance.world.urids;
        float number = 0.0f;

        // Port values are stored with a type, and text may hold a whole number as an integer: an
        // atom:Int of 3 becomes 3.0f. A value of another type or size is skipped and the control
        // keeps its present value.
        if (type == urids.map (LV2_ATOM__Float) && size == sizeof (float))
            std::memcpy (&number, value, sizeof (float));
        else if (type == urids.map (LV2_ATOM__Double) && size == sizeof (double))
            number = static_cast<float> (*static_cast<const double*> (value));
        else if (type == urids.map (LV2_ATOM__Int) && size == sizeof (int32_t))
            number = static_cast<float> (*static_cast<const int32_t*> (value));
        else
            return;

        // The filter can change a value on its way in, or return NaN to keep the control as it is.
        if (instance.portValueFilter)
            number = instance.portValueFilter (symbol, number);
        if (! std::isnan (number))
            instance.setControl (symbol, number);
    };

    lilv_state_restore (state, static_cast<LilvInstance*> (instance), setPortValue, this, 0, buffers->features.data());
    lilv_state_free (state);
    return true;
}

// Processes numSamples samples in place from start, so both vectors must reach at least start +
// numSamples. Returns the float properties the plugin announced during this run, by the last part
// of their URI. If one is announced twice, the later value wins.
std::map<juce::String, float> Lv2Host::Instance::run (std::vector<float>& left, std::vector<float>& right, int start,
                                                      int numSamples)
{
    std::map<juce::String, float> reported;
    auto* lilvInstance = static_cast<LilvInstance*> (instance);
    if (lilvInstance == nullptr)
        return reported;

    auto& b = *buffers;
    auto& urids = world.urids;
    float* channels[] = { left.data() + start, right.data() + start };

    // Input and output are connected to the same memory, so the plugin overwrites the samples it
    // reads. A plugin with one audio port per direction works on the left channel.
    for (size_t c = 0; c < b.audioIn.size() && c < 2; ++c)
        lilv_instance_connect_port (lilvInstance, b.audioIn[c], channels[c]);
    for (size_t c = 0; c < b.audioOut.size() && c < 2; ++c)
        lilv_instance_connect_port (lilvInstance, b.audioOut[c], channels[c]);

    // The queued events, in a sequence; the output's size says how much room there is.
    b.inputSequence.resize (2 + b.pendingEvents.size());
    auto* in = reinterpret_cast<LV2_Atom_Sequence*> (b.inputSequence.data());
    // An atom's size leaves out its own 8-byte header. With one queued event of 9 words it is 8 +
    // 72 = 80, while the buffer holds 2 + 9 = 11 words, or 88 bytes.
    in->atom = { static_cast<uint32_t> (sizeof (LV2_Atom_Sequence_Body) + b.pendingEvents.size() * sizeof (uint64_t)),
                 urids.map (LV2_ATOM__Sequence) };
    in->body = { 0, 0 };
    std::copy (b.pendingEvents.begin(), b.pendingEvents.end(), b.inputSequence.begin() + 2);
    // Cleared before the run, so an event is delivered once.
    b.pendingEvents.clear();
    // Connected again on each run because resizing may have moved the buffer.
    if (b.atomIn != UINT32_MAX)
        lilv_instance_connect_port (lilvInstance, b.atomIn, b.inputSequence.data());
    auto* out = reinterpret_cast<LV2_Atom_Sequence*> (b.outputSequence.data());
    // The plugin overwrites this header with what it produced, so the capacity must be set anew
    // before each run: 65536 - 8 = 65528 bytes.
    out->atom = { static_cast<uint32_t> (b.outputSequence.size() * sizeof (uint64_t) - sizeof (LV2_Atom)),
                  urids.map (LV2_ATOM__Chunk) };

    // The hook brackets the plugin's run call alone, so what it observes excludes this method's
    // own allocations and lookups.
    if (aroundPluginRun)
        aroundPluginRun (true);
    lilv_instance_run (lilvInstance, static_cast<uint32_t> (numSamples));
    if (aroundPluginRun)
        aroundPluginRun (false);

    // A plugin that wrote no sequence leaves the type at atom:Chunk, and then there is nothing to
    // read.
    if (b.atomOut == UINT32_MAX || out->atom.type != urids.map (LV2_ATOM__Sequence))
        return reported;

    const auto patchSet = urids.map (LV2_PATCH__Set);
    const auto property = urids.map (LV2_PATCH__property);
    const auto valueKey = urids.map (LV2_PATCH__value);

    LV2_ATOM_SEQUENCE_FOREACH (out, event)
    {
        if (event->body.type != urids.map (LV2_ATOM__Object))
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype != patchSet)
            continue;

        const LV2_Atom* key = nullptr;
        const LV2_Atom* value = nullptr;
        // Looks up both properties in one pass; the 0 ends the argument list. A pointer stays null
        // if its property is missing, which the test below relies on.
        lv2_atom_object_get (object, property, &key, valueKey, &value, 0);

        if (key != nullptr && value != nullptr && key->type == urids.map (LV2_ATOM__URID)
            && value->type == urids.map (LV2_ATOM__Float))
        {
            const auto uri = juce::String (urids.uris[reinterpret_cast<const LV2_Atom_URID*> (key)->body]);
            // Keeps what follows the last colon, so urn:demo:gain is reported as gain.
            reported[uri.fromLastOccurrenceOf (":", false, false)] =
                reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
    }

    return reported;
}

// Hands the plugin a single property through its state interface, with any type and bytes a test
// chooses. The data is passed by pointer and has to stay valid during the call.
int Lv2Host::Instance::restore (const juce::String& key, const juce::String& type, const void* data, size_t size)
{
    return restoreProperties (
        { { world.urids.map (key.toRawUTF8()), world.urids.map (type.toRawUTF8()), data, size } });
}

// Stores the block as base64 text under the plugin's URI followed by :StateString. The size
// includes the terminating zero, so a text of 10 bytes is passed as 11.
int Lv2Host::Instance::restoreBlock (const juce::MemoryBlock& block)
{
    if (world.plugin == nullptr)
        return -1;
    const auto key = juce::String (lilv_node_as_uri (lilv_plugin_get_uri (world.plugin))) + ":StateString";
    const auto text = block.toBase64Encoding();
    return restore (key, LV2_ATOM__String, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
}

// Puts back what save() returned. That map does not keep the types, so the properties are offered
// as atom:String, with the stored sizes unchanged.
int Lv2Host::Instance::restore (const std::map<juce::String, juce::MemoryBlock>& saved)
{
    std::vector<StoredProperty> properties;
    for (const auto& [key, bytes] : saved)
        properties.push_back ({ world.urids.map (key.toRawUTF8()), world.urids.map (LV2_ATOM__String), bytes.getData(),
                                bytes.getSize() });
    return restoreProperties (properties);
}

// Calls the plugin's restore function directly, without lilv's state objects and without touching
// the ports. Returns -1 if there is no plugin or it has no restore function, otherwise the
// plugin's LV2 status, where 0 is success.
int Lv2Host::Instance::restoreProperties (const std::vector<StoredProperty>& properties)
{
    auto* lilvInstance = static_cast<LilvInstance*> (instance);
    const auto* state = lilvInstance != nullptr ? static_cast<const LV2_State_Interface*> (
                            lilv_instance_get_extension_data (lilvInstance, LV2_STATE__interface))
                                                : nullptr;
    if (state == nullptr || state->restore == nullptr)
        return -1;

    // The plugin asks for properties by key in whatever order it likes. The first entry with that
    // key is returned, and null tells the plugin that the key was not saved.
    const auto retrieve = [] (LV2_State_Handle handle, uint32_t wanted, size_t* sizeOut, uint32_t* typeOut,
                              uint32_t* flags) -> const void*
    {
        for (const auto& p : *static_cast<const std::vector<StoredProperty>*> (handle))
        {
            if (p.key != wanted)
                continue;
            *sizeOut = p.size;
            *typeOut = p.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return p.data;
        }
        return nullptr;
    };

    return static_cast<int> (state->restore (lilv_instance_get_handle (lilvInstance), retrieve,
                                             const_cast<std::vector<StoredProperty>*> (&properties), 0,
                                             buffers->features.data()));
}

// Calls the plugin's save function directly and collects its properties by URI. An empty map can
// mean no plugin, no save function or nothing stored.
std::map<juce::String, juce::MemoryBlock> Lv2Host::Instance::save()
{
    std::map<juce::String, juce::MemoryBlock> stored;
    auto* lilvInstance = static_cast<LilvInstance*> (instance);
    const auto* state = lilvInstance != nullptr ? static_cast<const LV2_State_Interface*> (
                            lilv_instance_get_extension_data (lilvInstance, LV2_STATE__interface))
                                                : nullptr;
    if (state == nullptr || state->save == nullptr)
        return stored;

    struct Saving
    {
        std::map<juce::String, juce::MemoryBlock>& stored;
        UridMap& urids;
    } saving { stored, world.urids };

    const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t,
                           uint32_t) -> LV2_State_Status
    {
        auto& s = *static_cast<Saving*> (handle);
        // The bytes are copied, since the plugin's pointer need not stay valid after this callback
        // returns. The key is turned back into its URI, because numbers differ from one URID map
        // to another.
        s.stored[juce::String (s.urids.uris[key])] = juce::MemoryBlock (value, size);
        return LV2_STATE_SUCCESS;
    };

    state->save (lilv_instance_get_handle (lilvInstance), store, &saving, 0, buffers->features.data());
    return stored;
}

// Builds the bytes of a patch:Set event and queues them for the next run. Several calls before a
// run add up and arrive in the order they were made.
void Lv2Host::Instance::queuePatchSet (const juce::String& property, const juce::String& type, const void* body,
                                       uint32_t size)
{
    auto& urids = world.urids;

    // An object of type patch:Set with two properties, each a key and an atom.
    std::vector<uint8_t> object;
    // Pads to a multiple of 8 after appending, as atoms inside an object must start on 8-byte
    // boundaries. A property header of 16 bytes with a 4-byte body makes 20 and is filled up to
    // 24; the body's own size field still says 4.
    const auto append = [&object] (const void* bytes, size_t count)
    {
        const auto* p = static_cast<const uint8_t*> (bytes);
        object.insert (object.end(), p, p + count);
        object.resize ((object.size() + 7) / 8 * 8);
    };
    const LV2_Atom_Object_Body head { 0, urids.map (LV2_PATCH__Set) };
    append (&head, sizeof (head));

    const LV2_Atom_Property_Body key { urids.map (LV2_PATCH__property),
                                       0,
                                       { sizeof (LV2_URID), urids.map (LV2_ATOM__URID) } };
    const LV2_URID propertyUrid = urids.map (property.toRawUTF8());
    std::vector<uint8_t> keyBytes (sizeof (key) + sizeof (propertyUrid));
    std::memcpy (keyBytes.data(), &key, sizeof (key));
    std::memcpy (keyBytes.data() + sizeof (key), &propertyUrid, sizeof (propertyUrid));
    append (keyBytes.data(), keyBytes.size());

    const LV2_Atom_Property_Body value { urids.map (LV2_PATCH__value), 0, { size, urids.map (type.toRawUTF8()) } };
    std::vector<uint8_t> valueBytes (sizeof (value) + size);
    std::memcpy (valueBytes.data(), &value, sizeof (value));
    std::memcpy (valueBytes.data() + sizeof (value), body, size);
    append (valueBytes.data(), valueBytes.size());

    LV2_Atom_Event event {};
    // Events are placed at the first sample of the run.
    event.time.frames = 0;
    // For a float value the object is 8 + 24 + 24 = 56 bytes: the head, the property's key and the
    // value, padding included.
    event.body = { static_cast<uint32_t> (object.size()), urids.map (LV2_ATOM__Object) };
    std::vector<uint8_t> bytes (sizeof (event));
    std::memcpy (bytes.data(), &event, sizeof (event));
    bytes.insert (bytes.end(), object.begin(), object.end());
    bytes.resize ((bytes.size() + 7) / 8 * 8);

    // The queue counts words of 8 bytes. The float event takes 16 bytes of header and 56 of
    // object, 72 in total, and so adds 9 words behind those already queued.
    const auto words = buffers->pendingEvents.size();
    buffers->pendingEvents.resize (words + bytes.size() / 8);
    std::memcpy (buffers->pendingEvents.data() + words, bytes.data(), bytes.size());
}

// Takes just the control values from a preset. Unlike restorePreset() it does not call the
// plugin's own restore function, nor does it ask portValueFilter.
bool Lv2Host::Instance::applyPresetPortValues (const juce::String& presetUri)
{
    const auto preset = world.uri (presetUri.toRawUTF8());
    lilv_world_load_resource (world.lilv, preset.get());
    auto* state = lilv_state_new_from_world (world.lilv, &world.urids.mapFeature, preset.get());
    if (state == nullptr)
        return false;

    const auto setPortValue = [] (const char* symbol, void* self, const void* value, uint32_t size, uint32_t)
    {
        if (size == sizeof (float))
        {
            float number;
            std::memcpy (&number, value, sizeof (float));
            static_cast<Instance*> (self)->setControl (symbol, number);
        }
    };
    lilv_state_emit_port_values (state, setPortValue, this);
    lilv_state_free (state);
    return true;
}

// The window object keeps a reference to this instance and writes into its controls, so it must be
// destroyed before the instance.
std::unique_ptr<Lv2Host::Instance::Ui> Lv2Host::Instance::openUi()
{
    return std::unique_ptr<Ui> (new Ui (*this));
}

// Loads the plugin's window library as a host does and embeds the window in one made here. A step
// that fails leaves its pointer null and the later steps are skipped, so a failed opening shows as
// a null handle and the destructor can still clean up.
Lv2Host::Instance::Ui::Ui (Instance& owner) : instance (owner)
{
    auto* uis = instance.world.plugin != nullptr ? lilv_plugin_get_uis (instance.world.plugin) : nullptr;
    const auto* ui = uis != nullptr ? lilv_uis_get (uis, lilv_uis_begin (uis)) : nullptr;
    char* path =
        ui != nullptr ? lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr) : nullptr;
    char* bundlePath =
        ui != nullptr ? lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr) : nullptr;

    library = path != nullptr ? dlopen (path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    auto* entry = library != nullptr
                      ? reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor"))
                      : nullptr;
    // Index 0 asks for the library's first descriptor. It belongs to the library and is valid only
    // while that stays loaded.
    const auto* d = entry != nullptr ? entry (0) : nullptr;
    descriptor = d;
    display = XOpenDisplay (nullptr);

    if (d != nullptr && display != nullptr && instance.instance != nullptr)
    {
        auto* x = static_cast<Display*> (display);
        parent = createHostWindow (x, 700, 360);

        static const auto write =
            [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
        {
            auto& self = *static_cast<Ui*> (controller);
            // Protocol 0 means a plain float for a control port; other messages from the window
            // are ignored.
            if (protocol != 0 || size != sizeof (float))
                return;
            float value;
            std::memcpy (&value, buffer, sizeof (float));
            const auto symbol = juce::String (lilv_node_as_string (lilv_port_get_symbol (
                self.instance.world.plugin, lilv_plugin_get_port_by_index (self.instance.world.plugin, port))));
            self.written.push_back ({ symbol, value });
            self.instance.windowWrites.emplace_back (symbol, value);
            // The window does not change the plugin by itself: its value goes into the control
            // array, and the plugin reads it at the next run. The two lists above keep a record of
            // the writes, one for this window and one for the instance.
            self.instance.setControl (symbol, value);
        };
        static LV2UI_Touch touch { nullptr, [] (LV2UI_Feature_Handle h, uint32_t port, bool grabbed)
                                   {
                                       auto& self = *static_cast<Ui*> (h);
                                       // The start and the end of a gesture are logged in order,
                                       // so dragging a control named gain leaves +gain and then
                                       // -gain.
                                       self.touched.add (
                                           (grabbed ? "+" : "-")
                                           + juce::String (lilv_node_as_string (lilv_port_get_symbol (
                                               self.instance.world.plugin,
                                               lilv_plugin_get_port_by_index (self.instance.world.plugin, port)))));
                                   } };
        touch.handle = this;

        LV2_Feature mapFeature { LV2_URID__map, &instance.world.urids.mapFeature };
        LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        LV2_Feature accessFeature { LV2_INSTANCE_ACCESS_URI,
                                    lilv_instance_get_handle (static_cast<LilvInstance*> (instance.instance)) };
        LV2_Feature touchFeature { LV2_UI__touch, &touch };
        const LV2_Feature* features[] { &mapFeature, &parentFeature, &accessFeature, &touchFeature, nullptr };

        LV2UI_Widget widget = nullptr;
        handle = d->instantiate (d, lilv_node_as_uri (lilv_plugin_get_uri (instance.world.plugin)), bundlePath, write,
                                 this, &widget, features);

        // Then, as hosts do, each control's current value.
        if (handle != nullptr && d->port_event != nullptr)
            for (const auto& [symbol, index] : instance.buffers->controlIndex)
                d->port_event (handle, index, sizeof (float), 0, &instance.buffers->controls[index]);
    }

    lilv_free (path);
    lilv_free (bundlePath);
    lilv_uis_free (uis);
}

// The order matters: cleanup runs code from the library and may still use the parent window, so it
// comes first. The window goes before its display connection, and the library is unloaded last.
Lv2Host::Instance::Ui::~Ui()
{
    if (handle != nullptr)
        static_cast<const LV2UI_Descriptor*> (descriptor)->cleanup (handle);
    if (display != nullptr)
    {
        if (parent != 0)
            XDestroyWindow (static_cast<Display*> (display), parent);
        XCloseDisplay (static_cast<Display*> (display));
    }
    if (library != nullptr)
        dlclose (library);
}

juce::Image Lv2Host::Instance::Ui::capture() const
{
    return display != nullptr && parent != 0 ? captureEmbeddedWindow (display, parent) : juce::Image();
}

// Drives the window's event handling for about this long, as a host's timer would. The body runs
// at least once, so idle (0) still gives the window one turn. Without an idle interface this just
// waits.
void Lv2Host::Instance::Ui::idle (int milliseconds)
{
    const auto* d = static_cast<const LV2UI_Descriptor*> (descriptor);
    const auto* idleInterface =
        handle != nullptr ? static_cast<const LV2UI_Idle_Interface*> (d->extension_data (LV2_UI__idleInterface))
                          : nullptr;
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);

    do
    {
        if (idleInterface != nullptr)
            idleInterface->idle (handle);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    } while (juce::Time::getMillisecondCounter() < end);
}
