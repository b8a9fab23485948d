#pragma once

#include <clap/clap.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

/** A .clap opened with dlopen and entered, driven through the CLAP
    interfaces alone: what any CLAP host sees, call for call.
*/
class ClapModule
{
public:
    explicit ClapModule (const juce::File& file);
    ~ClapModule();

    bool isOpen() const noexcept { return entry != nullptr; }
    const juce::String& error() const noexcept { return errorText; }

    template <typename Factory>
    const Factory* factory (const char* id) const
    {
        return entry != nullptr ? static_cast<const Factory*> (entry->get_factory (id)) : nullptr;
    }

private:
    void* handle = nullptr;
    const clap_plugin_entry* entry = nullptr;
    juce::String errorText;

    JUCE_DECLARE_NON_COPYABLE (ClapModule)
};

/** A small CLAP host around one plug-in instance, made from the SDK's
    headers: it offers the extensions Options names (thread-check, params,
    posix-fd-support, timer-support, state, preset-load, gui), records what
    the plug-in asks of it, and runs its main thread's loop in pump(). The
    thread that made it is its main thread; a thread inside process() is its
    audio thread.
*/
class ClapHost
{
public:
    struct Options
    {
        bool threadCheck = true, params = true, fds = true, timers = true, state = true, presetLoad = true, gui = true;
        const char* pluginId = nullptr; ///< nothing: the factory's first plug-in
    };

    /** An event the plug-in sent: a parameter's value or a gesture's begin or end. */
    struct Sent
    {
        std::uint16_t type;
        clap_id id;
        double value;
    };

    ClapHost (const ClapModule& module, Options options);
    explicit ClapHost (const ClapModule& module) : ClapHost (module, Options {}) {}
    ~ClapHost();

    bool isReady() const noexcept { return plugin != nullptr; }
    const clap_plugin& getPlugin() const noexcept { return *plugin; }

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (plugin->get_extension (plugin, id));
    }

    bool activate (double sampleRate, std::uint32_t maxFrames);
    void deactivate();

    /** A parameter's value as a host sends it, at a sample of the block. */
    static clap_event_param_value valueEvent (clap_id id, double value, std::uint32_t time = 0);

    /** One block through process(): one pointer per channel of the main
        ports (other ports, a side chain's, get silence); what the plug-in
        sends back is added to `sent`.
    */
    clap_process_status process (std::vector<const float*> inputs, std::vector<float*> outputs, std::uint32_t frames,
                                 const std::vector<clap_event_param_value>& events = {},
                                 std::vector<Sent>* sent = nullptr);

    /** A whole stereo signal through process() in blocks of `blockSize`, in place. */
    void processAll (std::vector<float>& left, std::vector<float>& right, std::uint32_t blockSize);

    /** The params extension's flush, with no audio, on the thread CLAP names
        for it (the audio thread while active); what the plug-in sends.
    */
    std::vector<Sent> flush (const std::vector<clap_event_param_value>& events = {});

    std::optional<double> value (clap_id id) const;

    /** The state as the plug-in saves it; nothing if save fails. */
    std::optional<juce::MemoryBlock> save() const;

    /** Hands a state back, `pieceSize` bytes at most per read; the plug-in's answer. */
    bool load (const juce::MemoryBlock& state, std::size_t pieceSize = 1 << 16) const;

    /** Runs the main thread's loop for this long: the plug-in's registered
        descriptors polled and its timers fired.
    */
    void pump (int milliseconds);

    const std::map<int, clap_posix_fd_flags_t>& registeredFds() const noexcept { return fds; }
    std::size_t timerCount() const noexcept { return timers.size(); }

    /** Called just before (true) and just after (false) each call of the plug-in's process(). */
    std::function<void (bool entering)> aroundPluginProcess;

    std::atomic<int> flushRequests { 0 }, rescans { 0 }, resizeRequests { 0 };
    std::vector<std::string> presetsLoaded, presetErrors;

private:
    static const ClapHost& of (const clap_host* host) { return *static_cast<const ClapHost*> (host->host_data); }
    static ClapHost& mutableOf (const clap_host* host) { return *static_cast<ClapHost*> (host->host_data); }
    static const void* getExtension (const clap_host* host, const char* id);

    struct Timer
    {
        std::uint32_t periodMs;
        juce::int64 due;
    };

    Options options;
    clap_host host;
    const clap_plugin* plugin = nullptr;
    bool active = false;
    std::thread::id mainThread = std::this_thread::get_id();
    std::map<int, clap_posix_fd_flags_t> fds;
    std::map<clap_id, Timer> timers;

    // The ports past the main ones, as the plug-in declared them at activation.
    std::vector<std::vector<float>> spareChannels;
    std::vector<std::vector<float*>> sparePointers;
    std::vector<clap_audio_buffer> inputBuffers, outputBuffers;
    std::uint32_t inputPorts = 1, outputPorts = 1;
    clap_id nextTimer = 1;

    JUCE_DECLARE_NON_COPYABLE (ClapHost)
};
