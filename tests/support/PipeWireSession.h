#pragma once

#include "host/Subprocess.h"

#include <memory>

/** PipeWire 0.3 (Debian 12's audio server) of the test's own, with no session
    manager: a daemon in a runtime folder of its own, driven by its dummy
    driver, and a second pipewire process running module-filter-chain with
    an LV2 plug-in (found through LV2_PATH), stereo in and out, its controls
    set in the chain's configuration, as a desktop user sets them.

    Without a session manager nothing gets ports or links by itself: each
    stream is given its ports with pw-cli set-param PortConfig and linked
    with pw-link. The daemon, the chain and the players are ended by their
    process ids.
*/
class PipeWireSession
{
public:
    /** `controls` is the filter-chain's control block, as "threshold = -30 ratio = 4". */
    PipeWireSession (const juce::File& folder, const juce::File& lv2Bundle, const juce::String& pluginUri,
                     const juce::String& controls);
    ~PipeWireSession();

    /** True once the chain's nodes are up; otherwise error() says why. */
    bool isRunning() const noexcept { return running; }
    const juce::String& error() const noexcept { return errorText; }

    /** Plays a stereo file through the chain and records its output (stereo,
        32-bit float) into `recording`, from before the first sample to after
        the last; false with error() set if something did not run.
    */
    bool playThrough (const juce::File& file, const juce::File& recording);

    /** The chain process's output, for failure messages. */
    juce::String chainLog();

private:
    juce::StringArray environment() const;
    int nodeId (const juce::String& name, int timeoutMilliseconds = 10000) const;
    bool givePorts (int node, const char* direction);
    bool link (const juce::String& from, const juce::String& to);
    bool fail (const juce::String& why);

    juce::File folder, runtime, lv2Path;
    std::unique_ptr<Subprocess::Running> daemon, chain;
    bool running = false;
    juce::String errorText;

    JUCE_DECLARE_NON_COPYABLE (PipeWireSession)
};
