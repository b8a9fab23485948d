#pragma once

#include "host/Subprocess.h"

#include <memory>

/** A JACK server of the test's own: the dummy backend (no audio hardware) at
    48 kHz in 256-frame periods, under a private name that only the clients
    this session starts use. The server and every program started through the
    session are ended, by their process ids, when it goes.
*/
class JackSession
{
public:
    JackSession();
    ~JackSession();

    /** True once the server answers; otherwise error() says why. */
    bool isRunning() const noexcept { return running; }
    const juce::String& error() const noexcept { return errorText; }

    /** What a program needs in its environment to find this server (and no other). */
    juce::StringArray environment (juce::StringArray extra = {}) const;

    /** Starts a JACK client program of the test's; it is ended with the session. */
    Subprocess::Running& start (const juce::StringArray& command, const juce::StringArray& extraEnvironment = {},
                                bool keepInputOpen = false);

    /** The server's ports whose names start with this, once there are `count` of
        them (or after the timeout, fewer).
    */
    juce::StringArray waitForPorts (const juce::String& prefix, int count, int timeoutMilliseconds = 20000) const;

    bool connect (const juce::String& from, const juce::String& to) const;

    /** Plays the file into `inputPort` and records `outputPort` (one channel,
        32-bit float) into `recording`, from before the first sample to after
        the last; false with error() set if something did not run.
        The file is played unconverted (zero-order hold at the same rate),
        so the samples that arrive are the file's own.
    */
    bool playThrough (const juce::File& file, const juce::String& inputPort, const juce::String& outputPort,
                      const juce::File& recording);

private:
    juce::String name;
    std::unique_ptr<Subprocess::Running> server;
    std::vector<std::unique_ptr<Subprocess::Running>> clients;
    bool running = false;
    juce::String errorText;

    JUCE_DECLARE_NON_COPYABLE (JackSession)
};
