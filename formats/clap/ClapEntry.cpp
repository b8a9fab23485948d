// Moray.clap: the CLAP entry point, clap_entry, its factories and the
// plug-in's function tables, each a thin call into ClapInstance.

#include "formats/clap/ClapInstance.h"
#include "formats/clap/ClapPresets.h"
#include "formats/clap/ClapWindow.h"

#include <cstring>

namespace
{
// There is no null check: the pointer has to be one that pluginFactory handed out and that has not
// been through destroy, since plugin_data leads from it to the ClapInstance.
ClapInstance& instanceOf (const clap_plugin* plugin)
{
    return ClapInstance::of (plugin);
}

// CLAP reads this list up to the closing nullptr, so a new feature goes in before it.
const char* const features[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_COMPRESSOR,
                               CLAP_PLUGIN_FEATURE_MONO, CLAP_PLUGIN_FEATURE_STEREO, nullptr };

// Both pluginFactory and functions point here, so the host reads the same descriptor before and
// after it creates an instance.
const clap_plugin_descriptor descriptor {
    CLAP_VERSION_INIT,
    clap_layout::pluginId,
    "Moray",
    "Cove Audio",
    "",
    "",
    "",
    MORAY_VERSION,
    "A compressor voiced for electric bass, with Learn",
    features,
};

//==============================================================================
const clap_plugin_params params {
    [] (const clap_plugin*) { return ClapParameters::count(); },
    [] (const clap_plugin* plugin, std::uint32_t index, clap_param_info* info)
    { return info != nullptr && instanceOf (plugin).getParameters().info (index, *info); },
    [] (const clap_plugin* plugin, clap_id id, double* value)
    {
        // An unknown id gives an empty optional. That or a null pointer leaves *value unwritten
        // and returns false, so a host can tell a missing parameter from one that stands at 0.
        const auto found = instanceOf (plugin).getParameters().value (id);
        if (found && value != nullptr)
            *value = *found;
        return found.has_value() && value != nullptr;
    },
    [] (const clap_plugin* plugin, clap_id id, double value, char* text, std::uint32_t capacity)
    { return instanceOf (plugin).getParameters().valueToText (id, value, text, capacity); },
    [] (const clap_plugin* plugin, clap_id id, const char* text, double* value)
    {
        const auto found = instanceOf (plugin).getParameters().textToValue (id, text);
        if (found && value != nullptr)
            *value = *found;
        return found.has_value() && value != nullptr;
    },
    [] (const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out)
    { instanceOf (plugin).flush (in, out); },
};

// The direction makes no difference to the count: one input port and one output port. Their
// channel count follows the config chosen through audioPortsConfig, so port details read before a
// change of config are out of date after it.
const clap_plugin_audio_ports audioPorts {
    [] (const clap_plugin* plugin, bool) { return instanceOf (plugin).audioPortCount(); },
    [] (const clap_plugin* plugin, std::uint32_t index, bool isInput, clap_audio_port_info* info)
    { return info != nullptr && instanceOf (plugin).audioPortInfo (index, isInput, *info); },
};

// Count and info are the same for every instance and look at none; select does reach the instance,
// and fails while it is active.
const clap_plugin_audio_ports_config audioPortsConfig {
    [] (const clap_plugin*) { return ClapInstance::configCount(); },
    [] (const clap_plugin*, std::uint32_t index, clap_audio_ports_config* config)
    { return config != nullptr && ClapInstance::configInfo (index, *config); },
    [] (const clap_plugin* plugin, clap_id config) { return instanceOf (plugin).selectConfig (config); },
};

const clap_plugin_state state {
    [] (const clap_plugin* plugin, const clap_ostream* stream)
    { return stream != nullptr && instanceOf (plugin).save (*stream); },
    [] (const clap_plugin* plugin, const clap_istream* stream)
    { return stream != nullptr && instanceOf (plugin).load (*stream); },
};

// The clamp comes before the cast: a latency of -1 cast straight to the unsigned type would be
// reported as 4294967295 samples.
const clap_plugin_latency latency {
    [] (const clap_plugin* plugin)
    { return static_cast<std::uint32_t> (std::max (0, instanceOf (plugin).getProcessor().getLatencySamples())); },
};

const clap_plugin_tail tail {
    [] (const clap_plugin* plugin) { return instanceOf (plugin).tailSamples(); },
};

const clap_plugin_render render {
    [] (const clap_plugin*) { return false; },
    [] (const clap_plugin* plugin, clap_plugin_render_mode mode)
    {
        // Whatever mode is not offline counts as real time, so an unknown mode falls back to that
        // and the call still succeeds.
        instanceOf (plugin).setOffline (mode == CLAP_RENDER_OFFLINE);
        return true;
    },
};

// A null location or key is passed on as it is: loadPreset() tests both, and needs the location to
// be null for a factory preset.
const clap_plugin_preset_load presetLoad {
    [] (const clap_plugin* plugin, std::uint32_t kind, const char* location, const char* key)
    { return instanceOf (plugin).loadPreset (kind, location, key); },
};

//==============================================================================
// The window: only embedded in an X11 window, and only on the main thread.
bool isX11 (const char* api, bool floating)
{
    // The null test comes first because strcmp() must not be given a null pointer.
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! floating;
}

// One null answer covers both a missing window and a call from another thread, so the callbacks
// below need a single test before they touch the window. The instance keeps ownership: the pointer
// is dead once the window is reset.
ClapWindow* windowOf (const clap_plugin* plugin)
{
    auto& instance = instanceOf (plugin);
    return instance.onMainThread() ? instance.window.get() : nullptr;
}

// The entries are matched to CLAP's gui functions by position alone, so their order must not
// change. A window exists between create and destroy; without one, the calls that need it return
// false or do nothing.
const clap_plugin_gui gui {
    [] (const clap_plugin*, const char* api, bool floating) { return isX11 (api, floating); },
    [] (const clap_plugin*, const char** api, bool* floating)
    {
        // Both answers are written or neither is.
        if (api == nullptr || floating == nullptr)
            return false;
        *api = CLAP_WINDOW_API_X11;
        *floating = false;
        return true;
    },
    [] (const clap_plugin* plugin, const char* api, bool floating)
    {
        auto& instance = instanceOf (plugin);
        // One window per instance: a second create without a destroy in between fails and leaves
        // the first window as it is.
        if (! isX11 (api, floating) || ! instance.onMainThread() || instance.window != nullptr)
            return false;
        // If this gives null, the instance still has no window, and the host may try create again.
        instance.window = ClapWindow::create (instance);
        return instance.window != nullptr;
    },
    [] (const clap_plugin* plugin)
    {
        // Off the main thread windowOf() gives null, so the window is left standing rather than
        // destroyed on the wrong thread.
        if (windowOf (plugin) != nullptr)
            instanceOf (plugin).window.reset();
    },
    [] (const clap_plugin* plugin, double scale)
    {
        auto* window = windowOf (plugin);
        return window != nullptr && window->setScale (scale);
    },
    [] (const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height)
    {
        auto* window = windowOf (plugin);
        return window != nullptr && width != nullptr && height != nullptr && window->getSize (*width, *height);
    },
    [] (const clap_plugin*) { return false; },
    [] (const clap_plugin* plugin, clap_gui_resize_hints* hints)
    {
        // One size: neither way, whatever the aspect.
        if (windowOf (plugin) == nullptr || hints == nullptr)
            return false;
        *hints = {};
        // True means that the hints were filled in, not that the window can be resized.
        return true;
    },
    [] (const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height)
    {
        // Moray's window has one size: whatever the host asks, it is that.
        auto* window = windowOf (plugin);
        return window != nullptr && width != nullptr && height != nullptr && window->getSize (*width, *height);
    },
    [] (const clap_plugin* plugin, std::uint32_t width, std::uint32_t height)
    {
        // Nothing is resized here. For a window of 800 by 500, a request for 800 by 500 returns
        // true and one for 801 by 500 returns false.
        std::uint32_t w = 0, h = 0;
        auto* window = windowOf (plugin);
        return window != nullptr && window->getSize (w, h) && w == width && h == height;
    },
    [] (const clap_plugin* plugin, const clap_window* parent)
    {
        auto* window = windowOf (plugin);
        return window != nullptr && parent != nullptr && window->setParent (*parent);
    },
    [] (const clap_plugin*, const clap_window*) { return false; },
    [] (const clap_plugin*, const char*) {},
    [] (const clap_plugin* plugin)
    {
        auto* window = windowOf (plugin);
        return window != nullptr && window->show();
    },
    [] (const clap_plugin* plugin)
    {
        auto* window = windowOf (plugin);
        return window != nullptr && window->hide();
    },
};

const clap_plugin_posix_fd_support posixFdSupport {
    [] (const clap_plugin* plugin, int fd, clap_posix_fd_flags_t)
    {
        // An event that comes in after the window has gone is dropped.
        if (auto* window = windowOf (plugin))
            window->onFd (fd);
    },
};

const clap_plugin_timer_support timerSupport {
    [] (const clap_plugin* plugin, clap_id timer)
    {
        if (auto* window = windowOf (plugin))
            window->onTimer (timer);
    },
};

// The plug-in pointer is ignored, so the answer is the same for every instance, before init() too.
const void* extension (const clap_plugin*, const char* id)
{
    if (id == nullptr)
        return nullptr;

    // The array lives for this call alone, but the tables it points to are at namespace scope, so
    // the host can keep the pointer it gets. The preset-load table is listed twice so that a host
    // asking by the compat id finds it too.
    const std::pair<const char*, const void*> extensions[] {
        { CLAP_EXT_PARAMS, &params },
        { CLAP_EXT_AUDIO_PORTS, &audioPorts },
        { CLAP_EXT_AUDIO_PORTS_CONFIG, &audioPortsConfig },
        { CLAP_EXT_STATE, &state },
        { CLAP_EXT_LATENCY, &latency },
        { CLAP_EXT_TAIL, &tail },
        { CLAP_EXT_RENDER, &render },
        { CLAP_EXT_PRESET_LOAD, &presetLoad },
        { CLAP_EXT_PRESET_LOAD_COMPAT, &presetLoad },
        { CLAP_EXT_GUI, &gui },
        { CLAP_EXT_POSIX_FD_SUPPORT, &posixFdSupport },
        { CLAP_EXT_TIMER_SUPPORT, &timerSupport },
    };

    // The texts are compared, not the pointers: the host's copy of an id can lie at another
    // address.
    for (const auto& [name, table] : extensions)
        if (std::strcmp (id, name) == 0)
            return table;
    return nullptr;
}

//==============================================================================
const clap_plugin functions {
    &descriptor,
    nullptr,
    [] (const clap_plugin* plugin) { return instanceOf (plugin).init(); },
    [] (const clap_plugin* plugin)
    {
        // The processor's timers run on JUCE's message thread, which may be
        // Moray's own: the instance goes with the message manager locked, so
        // that no timer runs on a half-destroyed processor.
        const juce::ScopedJuceInitialiser_GUI juce;
        // Held so that deleting the instance cannot release the last reference to the thread. That
        // would run the thread's destructor, which waits without limit for the loop to end, while
        // the lock below keeps that loop blocked.
        const juce::SharedResourcePointer<PluginMessageThread> messageThread;
        auto* instance = &instanceOf (plugin);
        // The window goes before the lock is taken; the destructor's own reset then finds nothing
        // left to do.
        instance->window.reset();
        const juce::MessageManagerLock lock;
        // The host's plug-in pointer is dead from here on, as the clap_plugin it points to is a
        // member of the instance. The locals then unwind in reverse order: the lock, the thread
        // reference, JUCE.
        delete instance;
    },
    [] (const clap_plugin* plugin, double rate, std::uint32_t minFrames, std::uint32_t maxFrames)
    { return instanceOf (plugin).activate (rate, minFrames, maxFrames); },
    [] (const clap_plugin* plugin) { instanceOf (plugin).deactivate(); },
    [] (const clap_plugin* plugin) { return instanceOf (plugin).isActive(); },
    [] (const clap_plugin*) {},
    [] (const clap_plugin* plugin) { instanceOf (plugin).reset(); },
    [] (const clap_plugin* plugin, const clap_process* process)
    { return process != nullptr ? instanceOf (plugin).process (*process) : CLAP_PROCESS_ERROR; },
    extension,
    [] (const clap_plugin*) {},
};

const clap_plugin_factory pluginFactory {
    [] (const clap_plugin_factory*) -> std::uint32_t { return 1; },
    [] (const clap_plugin_factory*, std::uint32_t index) { return index == 0 ? &descriptor : nullptr; },
    [] (const clap_plugin_factory*, const clap_host* host, const char* id) -> const clap_plugin*
    {
        // The id is tested for null before strcmp() reads it, and the host's version before an
        // instance keeps a reference to that host.
        if (host == nullptr || id == nullptr || std::strcmp (id, clap_layout::pluginId) != 0
            || ! clap_version_is_compatible (host->clap_version))
            return nullptr;
        // Nothing here keeps the instance: it lives until the host calls destroy in functions. The
        // pointer returned leads to the instance's own copy of that table, the one with
        // plugin_data set.
        return (new ClapInstance (*host, functions))->plugin();
    },
};
} // namespace

// The host looks this symbol up by name, so it needs C linkage and exactly this name. The init and
// deinit entries do no work: each ClapInstance brings JUCE up through a member of its own.
extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry {
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* id) -> const void*
    {
        if (id == nullptr)
            return nullptr;
        if (std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0)
            return &pluginFactory;
        // Both ids lead to the same factory, so a host that knows just the compat one finds the
        // presets as well.
        if (std::strcmp (id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0
            || std::strcmp (id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
            return &clap_presets::discoveryFactory();
        // Null tells the host that this kind of factory is not offered.
        return nullptr;
    },
};
