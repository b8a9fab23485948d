#pragma once

#include <juce_core/juce_core.h>

/** Another program run to its end, as a user or a script runs it: its
    standard output and standard error kept apart, and how it ended.
*/
struct Subprocess
{
    juce::String stdOut, stdErr;
    int exitStatus = -1; ///< the status it exited with; -1 if it did not exit by itself
    int signal = 0;      ///< the signal that ended it, if one did
    bool timedOut = false;

    bool exitedWith (int status) const noexcept { return signal == 0 && ! timedOut && exitStatus == status; }

    /** What happened, for failure messages. */
    juce::String describe() const;

    /** Runs `command` (the program, then its arguments) with extra environment
        variables ("NAME=value"), in `workingDirectory` if one is given. A run
        still going after the timeout is killed.
    */
    static Subprocess run (const juce::StringArray& command, const juce::StringArray& environment = {},
                           int timeoutMilliseconds = 120000, const juce::File& workingDirectory = {});
};
