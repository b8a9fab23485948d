/*
 * Opens a CLAP library, creates one plug-in from it and acts as its host. The plug-in reaches back
 * through getExtension, whose callbacks find their ClapHost in host_data and record requests,
 * descriptors and timers there; pump() then serves the descriptors and timers on the main thread.
 * Audio goes through activate(), process() and deactivate(), in that order, and activate() lays
 * out the buffers that process() adds for the extra ports. A per-thread flag raised around
 * audio-thread calls lets one test thread play both CLAP roles. The module must outlive each host
 * made from it, since the plug-in's code lives in that library.
 */
#include "support/ClapHost.h"

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cstring>

namespace
{
// Per thread, so that while one thread is inside process(), the main thread still gets the
// main-thread answer from the thread check.
thread_local bool insideProcess = false;

struct EventList
{
    std::vector<const clap_event_header*> events;

    // The returned struct points back at this list, and the list holds pointers to the callers'
    // events, so both must stay in place until the plug-in's call returns.
    clap_input_events interface() const
    {
        return { const_cast<EventList*> (this),
                 [] (const clap_input_events* list) -> std::uint32_t
                 { return static_cast<std::uint32_t> (static_cast<const EventList*> (list->ctx)->events.size()); },
                 [] (const clap_input_events* list, std::uint32_t index) -> const clap_event_header*
                 {
                     const auto& events = static_cast<const EventList*> (list->ctx)->events;
                     return index < events.size() ? events[index] : nullptr;
                 } };
    }
};

// Appends to `sent` through ctx, so the vector must outlive the returned struct. Event types other
// than values and gestures are accepted but leave no record.
clap_output_events recorder (std::vector<ClapHost::Sent>& sent)
{
    return { &sent, [] (const clap_output_events* list, const clap_event_header* event)
             {
                 auto& into = *static_cast<std::vector<ClapHost::Sent>*> (list->ctx);
                 if (event->type == CLAP_EVENT_PARAM_VALUE)
                 {
                     const auto& v = reinterpret_cast<const clap_event_param_value&> (*event);
                     into.push_back ({ event->type, v.param_id, v.value });
                 }
                 else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
                 {
                     const auto& g = reinterpret_cast<const clap_event_param_gesture&> (*event);
                     into.push_back ({ event->type, g.param_id, 0.0 });
                 }
                 return true;
             } };
}
} // namespace

ClapModule::ClapModule (const juce::File& file)
{
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test;
    // RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded later.
    handle = dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        errorText = dlerror();
        return;
    }

    // `entry` is set only after init succeeds, so isOpen() means entered and the destructor calls
    // deinit only for a successful init. On either failure here the handle stays open until the
    // destructor closes it.
    const auto* found = static_cast<const clap_plugin_entry*> (dlsym (handle, "clap_entry"));
    if (found == nullptr)
        errorText = "no clap_entry";
    else if (! found->init (file.getFullPathName().toRawUTF8()))
        errorText = "clap_entry.init failed";
    else
        entry = found;
}

ClapModule::~ClapModule()
{
    // The entry lies inside the library, so deinit has to come before dlclose.
    if (entry != nullptr)
        entry->deinit();
    if (handle != nullptr)
        dlclose (handle);
}

ClapHost::ClapHost (const ClapModule& module, Options optionsIn) : options (optionsIn)
{
    // Filled in before create_plugin, because the plug-in gets this struct's address and may ask
    // for extensions as early as its init. The three empty callbacks ignore requests to restart,
    // to process and for a main-thread callback.
    host = { CLAP_VERSION_INIT,
             this,
             "Moray's test host",
             "Cove Audio",
             "",
             "1.0",
             getExtension,
             [] (const clap_host*) {},
             [] (const clap_host*) {},
             [] (const clap_host*) {} };

    const auto* factory = module.factory<clap_plugin_factory> (CLAP_PLUGIN_FACTORY_ID);
    if (factory == nullptr)
        return;

    const auto* id = options.pluginId;
    // An empty factory leaves the id null, so nothing is created and isReady() stays false.
    if (id == nullptr && factory->get_plugin_count (factory) > 0)
        id = factory->get_plugin_descriptor (factory, 0)->id;
    plugin = id != nullptr ? factory->create_plugin (factory, &host, id) : nullptr;
    // An instance whose init failed may only be destroyed; clearing the pointer makes isReady()
    // report the failure and the destructor skip it.
    if (plugin != nullptr && ! plugin->init (plugin))
    {
        plugin->destroy (plugin);
        plugin = nullptr;
    }
}

ClapHost::~ClapHost()
{
    if (plugin == nullptr)
        return;

    if (const auto* gui = extension<clap_plugin_gui> (CLAP_EXT_GUI))
        gui->destroy (plugin);
    deactivate();
    plugin->destroy (plugin);
}

// The tables are static, so their addresses stay valid and all hosts share them; what differs per
// host comes from host_data and from the options checked at the end.
const void* ClapHost::getExtension (const clap_host* h, const char* id)
{
    const auto& self = of (h);

    // The thread that made the host counts as the main thread except while it is inside an
    // audio-thread call, when it answers as the audio thread.
    static const clap_host_thread_check threadCheck {
        [] (const clap_host* host) { return std::this_thread::get_id() == of (host).mainThread && ! insideProcess; },
        [] (const clap_host*) { return insideProcess; },
    };
    static const clap_host_params params {
        [] (const clap_host* host, clap_param_rescan_flags) { ++mutableOf (host).rescans; },
        [] (const clap_host*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host* host) { ++mutableOf (host).flushRequests; },
    };
    // Registering a descriptor twice fails and keeps the first flags; modifying or unregistering
    // an unknown one fails too.
    static const clap_host_posix_fd_support fdSupport {
        [] (const clap_host* host, int fd, clap_posix_fd_flags_t flags)
        { return mutableOf (host).fds.emplace (fd, flags).second; },
        [] (const clap_host* host, int fd, clap_posix_fd_flags_t flags)
        {
            auto& all = mutableOf (host).fds;
            const auto found = all.find (fd);
            return found != all.end() && (found->second = flags, true);
        },
        [] (const clap_host* host, int fd) { return mutableOf (host).fds.erase (fd) == 1; },
    };
    // Ids count up and are not reused after unregistering. A period of 0 is stored as 1 ms, so
    // each firing moves the due time forward, though the first is due at once.
    static const clap_host_timer_support timerSupport {
        [] (const clap_host* host, std::uint32_t period, clap_id* id)
        {
            auto& self = mutableOf (host);
            if (id == nullptr)
                return false;
            *id = self.nextTimer++;
            self.timers[*id] = { std::max<std::uint32_t> (period, 1), juce::Time::currentTimeMillis() + period };
            return true;
        },
        [] (const clap_host* host, clap_id id) { return mutableOf (host).timers.erase (id) == 1; },
    };
    static const clap_host_state state { [] (const clap_host*) {} };
    // Keeps just the load key of each report, with a null key recorded as an empty string.
    static const clap_host_preset_load presetLoad {
        [] (const clap_host* host, std::uint32_t, const char*, const char* key, std::int32_t, const char*)
        { mutableOf (host).presetErrors.push_back (key != nullptr ? key : ""); },
        [] (const clap_host* host, std::uint32_t, const char*, const char* key)
        { mutableOf (host).presetsLoaded.push_back (key != nullptr ? key : ""); },
    };
    // A resize is counted and granted without any window changing; requests to show or hide are
    // refused.
    static const clap_host_gui gui {
        [] (const clap_host*) {},
        [] (const clap_host* host, std::uint32_t, std::uint32_t)
        {
            ++mutableOf (host).resizeRequests;
            return true;
        },
        [] (const clap_host*) { return false; },
        [] (const clap_host*) { return false; },
        [] (const clap_host*, bool) {},
    };

    const std::tuple<const char*, bool, const void*> offered[] {
        { CLAP_EXT_THREAD_CHECK, self.options.threadCheck, &threadCheck },
        { CLAP_EXT_PARAMS, self.options.params, &params },
        { CLAP_EXT_POSIX_FD_SUPPORT, self.options.fds, &fdSupport },
        { CLAP_EXT_TIMER_SUPPORT, self.options.timers, &timerSupport },
        { CLAP_EXT_STATE, self.options.state, &state },
        { CLAP_EXT_PRESET_LOAD, self.options.presetLoad, &presetLoad },
        { CLAP_EXT_GUI, self.options.gui, &gui },
    };

    for (const auto& [name, on, table] : offered)
        if (on && id != nullptr && std::strcmp (id, name) == 0)
            return table;
    return nullptr;
}

bool ClapHost::activate (double sampleRate, std::uint32_t maxFrames)
{
    if (! plugin->activate (plugin, sampleRate, 1, maxFrames))
        return false;

    // Silence for every port but the main ones.
    inputBuffers.clear();
    // Activating again rebuilds the spare ports from what the plug-in declares now.
    outputBuffers.clear();
    spareChannels.clear();
    sparePointers.clear();
    if (const auto* ports = extension<clap_plugin_audio_ports> (CLAP_EXT_AUDIO_PORTS))
    {
        inputPorts = ports->count (plugin, true);
        outputPorts = ports->count (plugin, false);
        // Port 0 in each direction is the main one, whose buffers the caller of process()
        // supplies, so spares start at port 1.
        for (const bool input : { true, false })
            for (std::uint32_t i = 1; i < (input ? inputPorts : outputPorts); ++i)
            {
                clap_audio_port_info info {};
                ports->get (plugin, i, input, &info);
                auto& pointers = sparePointers.emplace_back();
                // Moving a vector keeps its heap storage, so these pointers hold even when
                // spareChannels grows. Each channel is maxFrames long, which is why process() must
                // not be given more frames than that.
                for (std::uint32_t c = 0; c < info.channel_count; ++c)
                    pointers.push_back (spareChannels.emplace_back (maxFrames, 0.0f).data());
                clap_audio_buffer buffer {};
                buffer.channel_count = info.channel_count;
                (input ? inputBuffers : outputBuffers).push_back (buffer);
            }
        // sparePointers was filled with inputs first, then outputs. With two ports each way, entry
        // 0 goes to inputBuffers[0] and entry 1 to outputBuffers[0].
        for (std::size_t i = 0; i < inputBuffers.size() + outputBuffers.size(); ++i)
            (i < inputBuffers.size() ? inputBuffers[i] : outputBuffers[i - inputBuffers.size()]).data32 =
                sparePointers[i].data();
    }

    // Set before start_processing, whose refusal also makes this return false but leaves the
    // plug-in activated.
    active = true;
    insideProcess = true;
    const bool started = plugin->start_processing (plugin);
    insideProcess = false;
    return started;
}

void ClapHost::deactivate()
{
    // CLAP has stop_processing called on the audio thread and deactivate on the main thread, in
    // this order, so the flag covers just the first.
    insideProcess = true;
    plugin->stop_processing (plugin);
    insideProcess = false;
    plugin->deactivate (plugin);
    active = false;
}

clap_event_param_value ClapHost::valueEvent (clap_id id, double value, std::uint32_t time)
{
    // The null cookie makes the plug-in look the parameter up by id; the four -1s are wildcards
    // for note, port, channel and key, so the value applies to the whole parameter.
    return { { sizeof (clap_event_param_value), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 },
             id,
             nullptr,
             -1,
             -1,
             -1,
             -1,
             value };
}

clap_process_status ClapHost::process (std::vector<const float*> inputs, std::vector<float*> outputs,
                                       std::uint32_t frames, const std::vector<clap_event_param_value>& events,
                                       std::vector<Sent>* sent)
{
    EventList list;
    // Events go out in the order given, and CLAP expects them sorted by time, so the caller must
    // sort them.
    for (const auto& event : events)
        list.events.push_back (&event.header);
    const auto in = list.interface();

    std::vector<Sent> ignored;
    const auto out = recorder (sent != nullptr ? *sent : ignored);

    std::vector<clap_audio_buffer> input (1), output (1);
    input[0].data32 = const_cast<float**> (inputs.data());
    input[0].channel_count = static_cast<std::uint32_t> (inputs.size());
    output[0].data32 = outputs.data();
    output[0].channel_count = static_cast<std::uint32_t> (outputs.size());
    // The main port must stay at index 0, with the spare ports after it in the order the plug-in
    // declared them.
    input.insert (input.end(), inputBuffers.begin(), inputBuffers.end());
    output.insert (output.end(), outputBuffers.begin(), outputBuffers.end());

    clap_process p {};
    // -1 tells the plug-in that no steady time is available; the transport stays null from the
    // zero initialisation.
    p.steady_time = -1;
    p.frames_count = frames;
    p.audio_inputs = input.data();
    p.audio_outputs = output.data();
    p.audio_inputs_count = static_cast<std::uint32_t> (input.size());
    p.audio_outputs_count = static_cast<std::uint32_t> (output.size());
    p.in_events = &in;
    p.out_events = &out;

    // Raised before the hook and lowered after its second call, so the hook runs as the audio
    // thread too.
    insideProcess = true;
    if (aroundPluginProcess)
        aroundPluginProcess (true);
    const auto status = plugin->process (plugin, &p);
    if (aroundPluginProcess)
        aroundPluginProcess (false);
    insideProcess = false;
    return status;
}

void ClapHost::processAll (std::vector<float>& left, std::vector<float>& right, std::uint32_t blockSize)
{
    // 1000 samples in blocks of 512 go through as 512 and then 488. `blockSize` must be above
    // zero, or the loop would not advance, and `right` must be at least as long as `left`.
    for (std::size_t start = 0; start < left.size(); start += blockSize)
    {
        const auto n = static_cast<std::uint32_t> (std::min<std::size_t> (blockSize, left.size() - start));
        process ({ left.data() + start, right.data() + start }, { left.data() + start, right.data() + start }, n);
    }
}

std::vector<ClapHost::Sent> ClapHost::flush (const std::vector<clap_event_param_value>& events)
{
    EventList list;
    for (const auto& event : events)
        list.events.push_back (&event.header);
    const auto in = list.interface();

    std::vector<Sent> sent;
    const auto out = recorder (sent);
    // The audio thread's call while the plug-in is active, the main thread's otherwise.
    insideProcess = active;
    extension<clap_plugin_params> (CLAP_EXT_PARAMS)->flush (plugin, &in, &out);
    insideProcess = false;
    return sent;
}

std::optional<double> ClapHost::value (clap_id id) const
{
    double result = 0.0;
    if (extension<clap_plugin_params> (CLAP_EXT_PARAMS)->get_value (plugin, id, &result))
        return result;
    return std::nullopt;
}

std::optional<juce::MemoryBlock> ClapHost::save() const
{
    juce::MemoryBlock block;
    const clap_ostream stream { &block,
                                [] (const clap_ostream* s, const void* data, std::uint64_t size) -> std::int64_t
                                {
                                    // Takes each chunk whole and reports its full size, so the
                                    // plug-in meets no short writes.
                                    static_cast<juce::MemoryBlock*> (s->ctx)->append (data, size);
                                    return static_cast<std::int64_t> (size);
                                } };
    if (! extension<clap_plugin_state> (CLAP_EXT_STATE)->save (plugin, &stream))
        return std::nullopt;
    return block;
}

bool ClapHost::load (const juce::MemoryBlock& state, std::size_t pieceSize) const
{
    struct Reader
    {
        const juce::MemoryBlock& state;
        std::size_t pieceSize, position = 0;
    } reader { state, pieceSize };

    const clap_istream stream { &reader,
                                [] (const clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t
                                {
                                    auto& r = *static_cast<Reader*> (s->ctx);
                                    // Gives the least of what was asked, pieceSize and what is
                                    // left. A 100-byte state in pieces of 64, asked for 4096 each
                                    // time, yields 64, 36 and then 0, which marks the end; a
                                    // pieceSize of 0 would look like an empty state.
                                    const auto n =
                                        std::min<std::size_t> ({ static_cast<std::size_t> (size), r.pieceSize,
                                                                 r.state.getSize() - r.position });
                                    if (n > 0)
                                        std::memcpy (buffer, static_cast<const char*> (r.state.getData()) + r.position,
                                                     n);
                                    r.position += n;
                                    return static_cast<std::int64_t> (n);
                                } };
    return extension<clap_plugin_state> (CLAP_EXT_STATE)->load (plugin, &stream);
}

void ClapHost::pump (int milliseconds)
{
    const auto* fdSupport = extension<clap_plugin_posix_fd_support> (CLAP_EXT_POSIX_FD_SUPPORT);
    const auto* timerSupport = extension<clap_plugin_timer_support> (CLAP_EXT_TIMER_SUPPORT);
    const auto end = juce::Time::currentTimeMillis() + milliseconds;

    for (auto now = juce::Time::currentTimeMillis(); now < end; now = juce::Time::currentTimeMillis())
    {
        // Sleeps until the next timer or the end of the pump, whichever is sooner: with 100 ms
        // left and a timer due in 30, it waits 30, and for an overdue timer 0.
        auto wait = end - now;
        for (const auto& [id, timer] : timers)
            wait = std::min (wait, std::max<juce::int64> (0, timer.due - now));

        std::vector<pollfd> polled;
        // Rebuilt on each turn, since callbacks may change the registrations. Without read
        // interest no events are requested, yet poll still reports errors and hang-ups.
        for (const auto& [fd, flags] : fds)
            polled.push_back ({ fd, static_cast<short> ((flags & CLAP_POSIX_FD_READ) != 0 ? POLLIN : 0), 0 });
        poll (polled.data(), polled.size(), static_cast<int> (wait));

        // An earlier callback in this loop may have unregistered a later descriptor, so each is
        // looked up again before its call.
        for (const auto& p : polled)
            if (p.revents != 0 && fds.count (p.fd) != 0)
                fdSupport->on_fd (plugin, p.fd, (p.revents & POLLIN) != 0 ? CLAP_POSIX_FD_READ : CLAP_POSIX_FD_ERROR);

        now = juce::Time::currentTimeMillis();
        // Walks a copy, because on_timer may register or unregister timers; the count check skips
        // those removed since the copy was made.
        for (auto& [id, timer] : std::map<clap_id, Timer> (timers))
            if (timer.due <= now && timers.count (id) != 0)
            {
                // Set before on_timer, as indexing the map afterwards would bring back a timer
                // that the callback had just unregistered. Counting from now drops missed periods:
                // a 10 ms timer that is 35 ms late fires once, not several times.
                timers[id].due = now + timer.periodMs;
                timerSupport->on_timer (plugin, id);
            }
    }
}
