#pragma once

#include "formats/PluginMessageThread.h"

#include <clap/clap.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <memory>
#include <optional>
#include <vector>

class ClapInstance;

/** Moray's editor in a CLAP host's X11 window, and JUCE's messages on the
    host's main thread while it is open.

    A host that offers posix-fd-support watches JUCE's file descriptors (its
    message queue, the X connection, Moray's wake) and calls back when one is
    ready: nothing runs while nothing is pending. A host that offers only
    timer-support has the messages dispatched at each tick. A host that
    offers neither leaves JUCE's messages on Moray's own message thread, and
    the window's calls then hold the message manager's lock. When the window
    closes, Moray's own thread takes the messages over again, so a Learn that
    ends afterwards is applied at once.
*/
class ClapWindow final : private juce::LinuxEventLoopInternal::Listener
{
public:
    /** Nothing if the processor has no editor, or has one open already. */
    static std::unique_ptr<ClapWindow> create (ClapInstance& instance);
    ~ClapWindow() override;

    bool setScale (double scale);
    bool getSize (std::uint32_t& width, std::uint32_t& height) const;
    bool setParent (const clap_window& parent);
    bool show();
    bool hide();

    /** The host's callbacks, on its main thread. */
    void onFd (int fd);
    void onTimer (clap_id timer);

private:
    class Content;

    explicit ClapWindow (ClapInstance& instance);
    void fdCallbacksChanged() override;
    bool registerFds();
    void unregisterFds();

    /** Runs a window call with JUCE's message thread held, if it is not this one. */
    template <typename Fn>
    auto onMessageThread (Fn&& fn) const;

    ClapInstance& instance;
    const clap_host_posix_fd_support* hostFds = nullptr;
    const clap_host_timer_support* hostTimers = nullptr;
    std::vector<int> registeredFds;
    std::optional<clap_id> timer;
    std::optional<juce::SharedResourcePointer<PluginMessageThread::HostDriven>> hostDriven;
    std::unique_ptr<Content> content;

    JUCE_DECLARE_NON_COPYABLE (ClapWindow)
};
