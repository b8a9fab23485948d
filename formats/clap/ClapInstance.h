#pragma once

#include "formats/PluginMessageThread.h"
#include "formats/clap/ClapParameters.h"
#include "plugin/PluginProcessor.h"

#include <clap/clap.h>

#include <memory>
#include <optional>

class ClapWindow;

/** One Moray.clap instance: Moray's processor behind the CLAP interfaces (the
    entry point and the function tables are in ClapEntry.cpp, the window in
    ClapWindow.cpp).

    Every host extension is optional: without thread-check every call is
    taken as made on the thread CLAP names for it, without params the host
    hears Moray's own changes only when it next processes or flushes. A block
    longer than the host announced goes through in pieces of the prepared
    size; the host's parameter events take effect at their sample. process()
    allocates and logs nothing, and takes a lock only where a parameter
    moves (JUCE's listener locks, briefly, as in its other formats).
*/
class ClapInstance
{
public:
    /** The plug-in's function table is the entry point's; its data is this instance. */
    ClapInstance (const clap_host& host, const clap_plugin& functions);
    ~ClapInstance();

    const clap_plugin* plugin() const noexcept { return &clapPlugin; }
    static ClapInstance& of (const clap_plugin* plugin) noexcept
    {
        return *static_cast<ClapInstance*> (plugin->plugin_data);
    }

    bool init();
    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    void reset() noexcept;
    clap_process_status process (const clap_process& process) noexcept;
    void flush (const clap_input_events* in, const clap_output_events* out) noexcept;

    bool save (const clap_ostream& stream);
    bool load (const clap_istream& stream);
    bool loadPreset (std::uint32_t locationKind, const char* location, const char* loadKey);

    std::uint32_t audioPortCount() const noexcept { return 1; }
    bool audioPortInfo (std::uint32_t index, bool isInput, clap_audio_port_info& info) const noexcept;
    bool selectConfig (clap_id config);
    static std::uint32_t configCount() noexcept { return 2; }
    static bool configInfo (std::uint32_t index, clap_audio_ports_config& config) noexcept;

    std::uint32_t tailSamples() const noexcept;
    void setOffline (bool offline) noexcept { processor.setNonRealtime (offline); }

    /** Whether the host says the calling thread is its main thread, or says nothing. */
    bool onMainThread() const noexcept;
    bool onAudioThread() const noexcept;

    bool isActive() const noexcept { return active; }
    const clap_host& getHost() const noexcept { return host; }
    MorayAudioProcessor& getProcessor() noexcept { return processor; }
    ClapParameters& getParameters() noexcept { return parameters; }

    /** The window, made by the gui extension (main thread). */
    std::unique_ptr<ClapWindow> window;

private:
    /** Applies the events up to this sample; the time of the next one, if any. */
    std::uint32_t applyEvents (const clap_input_events* in, std::uint32_t upTo) noexcept;
    void processRange (const clap_process& process, std::uint32_t begin, std::uint32_t end) noexcept;
    void processPiece (const clap_process& process, std::uint32_t offset, std::uint32_t frames) noexcept;
    int channels() const noexcept { return config == clap_layout::mono ? 1 : 2; }
    void prepare (double sampleRate, int blockSize);

    template <typename Extension>
    const Extension* hostExtension (const char* id) const
    {
        return host.get_extension != nullptr ? static_cast<const Extension*> (host.get_extension (&host, id)) : nullptr;
    }

    const clap_host& host;
    clap_plugin clapPlugin;

    // JUCE, and the thread its messages run on, outlive the processor.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<PluginMessageThread> messageThread;

    MorayAudioProcessor processor;
    ClapParameters parameters { processor, host };

    const clap_host_thread_check* threadCheck = nullptr;
    const clap_host_preset_load* hostPresetLoad = nullptr;
    const clap_host_params* hostParams = nullptr;

    clap_id config = clap_layout::stereo;
    bool active = false;
    std::optional<std::pair<double, int>> prepared; ///< the rate and block size prepared for
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    std::uint32_t eventIndex = 0, eventCount = 0;

    JUCE_DECLARE_NON_COPYABLE (ClapInstance)
};
