/*
 * Keeps fixed tables of unfinished files and worker processes that a signal handler can walk
 * without allocating or locking. Registering claims a free place, fills it and only then marks it
 * ready; the handler acts on ready places alone, stops the workers, unlinks the files and lets the
 * signal end the program. The rest compares files by identity and ties a worker's life to the
 * process that started it.
 */
#include "OutputSafety.h"

#include "CliError.h"
#include "FileNames.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace output_safety
{
namespace
{
// Fixed places, so the signal handler needs no allocation and no lock: a
// place's state says whether its contents may be read.
enum SlotState : int
{
    freeSlot,
    fillingSlot,
    readySlot
};

struct FileSlot
{
    std::atomic<int> state { freeSlot };
    char path[PATH_MAX] = {};
};

struct WorkerSlot
{
    std::atomic<int> state { freeSlot };
    std::atomic<pid_t> pid { 0 };
};

std::array<FileSlot, 64> files;
std::array<WorkerSlot, maxWorkers> workers;

template <typename Slots>
int claim (Slots& slots)
{
    for (size_t i = 0; i < slots.size(); ++i)
    {
        int expected = freeSlot;
        // The exchange lets just one caller take a free place, and the filling state hides it from
        // the handler until its contents are complete.
        if (slots[i].state.compare_exchange_strong (expected, fillingSlot))
            return static_cast<int> (i);
    }
    return -1;
}

// A signal handler, with C linkage, declared before it is defined.
extern "C" void onInterrupt (int signalNumber);

extern "C" void onInterrupt (int signalNumber)
{
    for (auto& slot : workers)
        if (slot.state.load() == readySlot)
            kill (slot.pid.load(), SIGTERM);

    for (auto& slot : files)
        if (slot.state.load() == readySlot)
            unlink (slot.path);

    // The one signal a user may not know the cause of: a shell's file-size limit.
    if (signalNumber == SIGXFSZ)
    {
        static constexpr char said[] = "moray-cli: stopped: a file grew past the limit set for this shell (ulimit -f); "
                                       "nothing was replaced\n";
        [[maybe_unused]] const auto written = write (STDERR_FILENO, said, sizeof (said) - 1);
    }

    // Raising the signal again under its default action makes the parent process see a death by
    // that signal, not an ordinary exit.
    signal (signalNumber, SIG_DFL);
    raise (signalNumber);
}
} // namespace

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa
    {
    }, sb {};
    // Device and inode together identify a file. An output that does not exist yet fails stat, so
    // it matches no input.
    return stat (file_names::systemPath (a).c_str(), &sa) == 0 && stat (file_names::systemPath (b).c_str(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void refuseInputAsOutput (const juce::File& output, const juce::Array<juce::File>& inputs, const juce::String& role)
{
    for (const auto& input : inputs)
        if (isSameFile (output, input))
            throw usageError (role + " " + shownPath (output) + " is the input " + shownPath (input)
                              + " itself; moray-cli never writes over its input");
}

void removeUnfinishedFilesOnInterrupt()
{
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1,
                                    SIGUSR2, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT })
    {
        struct sigaction current
        {
        };
        // Passing a null action only reads the current one, so an ignored signal is left
        // untouched.
        if (sigaction (signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            signal (signalNumber, onInterrupt);
    }
}

int registerUnfinished (const char* path)
{
    if (path == nullptr || std::strlen (path) >= PATH_MAX)
        return -1;

    const int ticket = claim (files);
    if (ticket >= 0)
    {
        auto& slot = files[static_cast<size_t> (ticket)];
        // strncpy pads the rest with zeros, so nothing of a longer earlier path remains.
        std::strncpy (slot.path, path, PATH_MAX - 1);
        slot.state.store (readySlot);
    }
    return ticket;
}

void forget (int ticket)
{
    if (ticket >= 0)
        files[static_cast<size_t> (ticket)].state.store (freeSlot);
}

int registerWorker (int pid)
{
    // To kill(), 0 means the whole process group and -1 every process it may signal, so neither
    // may reach the table.
    if (pid <= 0)
        return -1;

    const int ticket = claim (workers);
    if (ticket >= 0)
    {
        auto& slot = workers[static_cast<size_t> (ticket)];
        slot.pid.store (static_cast<pid_t> (pid));
        slot.state.store (readySlot);
    }
    return ticket;
}

void forgetWorker (int ticket)
{
    // Give the ticket back once the worker is reaped, as the system may then reuse its number.
    if (ticket >= 0)
        workers[static_cast<size_t> (ticket)].state.store (freeSlot);
}
} // namespace output_safety

namespace
{
constexpr const char* starterVariable = "MORAY_CLI_STARTER";
}

juce::String output_safety::workerEnvironment()
{
    return juce::String (starterVariable) + "=" + juce::String (static_cast<int> (getpid()));
}

void output_safety::endWithTheStarter()
{
    const char* starter = std::getenv (starterVariable);
    if (starter == nullptr)
        return;

    const auto pid = static_cast<pid_t> (std::atoi (starter));
    // The number is parsed before this call, which may invalidate the text, and processes started
    // from here do not inherit the variable.
    unsetenv (starterVariable);

    // The request comes before the parent check: a starter that ended earlier sends no signal, but
    // getppid() then no longer matches.
    prctl (PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != pid)
    {
        raise (SIGTERM);
        std::_Exit (exitFailed); // where SIGTERM was ignored when the worker started
    }
}
