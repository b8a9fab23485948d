#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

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

    /** A program started and not yet collected. */
    class Running
    {
    public:
        ~Running();

        /** The process id, or 0 if the program could not be started. */
        int pid() const noexcept;

        /** True once the program has ended (or never started); it stays
            uncollected, so its process id is not reused, until wait().
        */
        bool hasFinished();

        /** Waits until the program ends or the time given has passed, waking
            whenever it writes; true if it has ended. It stays uncollected.
        */
        bool waitUntilFinished (int milliseconds);

        /** Waits for the end (killing the program after the timeout; -1 waits
            for ever) and collects it.
        */
        Subprocess wait (int timeoutMilliseconds = -1);

        /** Ends the program's standard input, if it was started with one kept open. */
        void closeInput();

        /** Waits until one of the programs writes or ends (a program's end
            closes its output), or the time given has passed.
        */
        static void waitForAny (const std::vector<Running*>& programs, int milliseconds);

    private:
        friend struct Subprocess;
        struct State;
        explicit Running (std::unique_ptr<State>);
        std::unique_ptr<State> state;
    };

    /** Starts `command` (the program, then its arguments) with extra
        environment variables ("NAME=value"), its standard input empty, or
        kept open until closeInput() for programs that run while their input
        lasts (a console host such as jalv). A program still running when its
        Running is destroyed is asked to stop (SIGTERM), then made to (SIGKILL).
    */
    static std::unique_ptr<Running> start (const juce::StringArray& command, const juce::StringArray& environment = {},
                                           bool keepInputOpen = false);

    /** The same with each argument as its bytes, for file names that are not UTF-8. */
    static std::unique_ptr<Running> startBytes (std::vector<std::string> command,
                                                const juce::StringArray& environment = {}, bool keepInputOpen = false);

    /** Runs it to its end; a run still going after the timeout is killed. */
    static Subprocess run (const juce::StringArray& command, const juce::StringArray& environment = {},
                           int timeoutMilliseconds = 120000);
};
