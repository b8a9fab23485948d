#include "host/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace
{
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);
    return pointers;
}

/** Our environment, with the given variables replacing any of the same name. */
std::vector<std::string> environmentWith (const juce::StringArray& overrides)
{
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const juce::String entry (*e);
        const auto name = entry.upToFirstOccurrenceOf ("=", true, false);
        bool replaced = false;
        for (const auto& v : overrides)
            replaced = replaced || v.startsWith (name);
        if (! replaced)
            variables.push_back (entry.toStdString());
    }
    for (const auto& v : overrides)
        variables.push_back (v.toStdString());
    return variables;
}

/** One of the child's output streams, read as it comes so the child never blocks on a full pipe. */
struct Stream
{
    int fd = -1;
    std::string text;

    /** Reads what is there; returns false once the stream has ended. */
    bool drain()
    {
        char chunk[4096];
        while (fd >= 0)
        {
            const auto n = read (fd, chunk, sizeof (chunk));
            if (n > 0)
                text.append (chunk, static_cast<size_t> (n));
            else if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return true;
            else
            {
                close (fd);
                fd = -1;
            }
        }
        return false;
    }
};
} // namespace

struct Subprocess::Running::State
{
    pid_t pid = 0;
    int pidfd = -1; ///< readable once the child has ended (where the kernel offers it)
    Stream out, err;
    int input = -1; ///< the write end of the child's standard input, when kept open
    int status = 0;
    bool reaped = false;
    juce::String startError;

    bool hasExited() const
    {
        if (pid <= 0 || reaped)
            return true;
        siginfo_t info {};
        return waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }

    /** What a wait for this child listens to: its output, and its end. */
    void addWatchedTo (std::vector<pollfd>& fds) const
    {
        for (const int fd : { out.fd, err.fd, reaped ? -1 : pidfd })
            if (fd >= 0)
                fds.push_back ({ fd, POLLIN, 0 });
    }

    /** Waits up to the time given for output or the end of the child. */
    void waitForActivity (int milliseconds)
    {
        std::vector<pollfd> fds;
        addWatchedTo (fds);
        waitFor (fds, milliseconds);
        out.drain();
        err.drain();
    }

    static void waitFor (std::vector<pollfd>& fds, int milliseconds)
    {
        if (fds.empty())
            juce::Thread::sleep (milliseconds);
        else
            poll (fds.data(), fds.size(), milliseconds);
    }

    void reap()
    {
        if (pid > 0 && ! reaped)
        {
            waitpid (pid, &status, 0);
            reaped = true;
        }
    }
};

Subprocess::Running::Running (std::unique_ptr<State> s) : state (std::move (s)) {}

Subprocess::Running::~Running()
{
    if (state->pid > 0 && ! state->reaped)
    {
        // Asked to stop first, so that it can clean up after itself (a JACK
        // server killed outright leaves its entry in JACK's shared registry,
        // and a full registry refuses every new server). The grace is counted
        // in time: each look returns early whenever the program writes.
        kill (state->pid, SIGTERM);
        if (! waitUntilFinished (2000))
            kill (state->pid, SIGKILL);
        state->reap();
    }

    closeInput();
    for (const int fd : { state->out.fd, state->err.fd, state->pidfd })
        if (fd >= 0)
            close (fd);
}

void Subprocess::Running::closeInput()
{
    if (state->input >= 0)
        close (state->input);
    state->input = -1;
}

int Subprocess::Running::pid() const noexcept
{
    return static_cast<int> (state->pid);
}

bool Subprocess::Running::hasFinished()
{
    state->out.drain();
    state->err.drain();
    return state->hasExited();
}

void Subprocess::Running::waitForAny (const std::vector<Running*>& programs, int milliseconds)
{
    std::vector<pollfd> fds;
    for (const auto* program : programs)
        program->state->addWatchedTo (fds);
    State::waitFor (fds, milliseconds);
}

bool Subprocess::Running::waitUntilFinished (int milliseconds)
{
    const auto deadline =
        juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (juce::jmax (0, milliseconds));

    while (! hasFinished())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        state->waitForActivity (5);
    }
    return true;
}

Subprocess Subprocess::Running::wait (int timeoutMilliseconds)
{
    Subprocess result;

    while (! waitUntilFinished (timeoutMilliseconds >= 0 ? timeoutMilliseconds : 60000))
    {
        if (timeoutMilliseconds >= 0)
        {
            result.timedOut = true;
            kill (state->pid, SIGKILL);
            break;
        }
    }

    state->reap();

    // What it wrote before it ended; a stream that something else still
    // holds open is read for a moment, not waited for.
    for (int i = 0; i < 100 && (state->out.fd >= 0 || state->err.fd >= 0); ++i)
        state->waitForActivity (10);

    if (state->pid <= 0)
        result.stdErr = state->startError;
    else if (! result.timedOut && WIFEXITED (state->status))
        result.exitStatus = WEXITSTATUS (state->status);
    else if (! result.timedOut && WIFSIGNALED (state->status))
        result.signal = WTERMSIG (state->status);

    if (state->pid > 0)
    {
        result.stdOut = juce::String::fromUTF8 (state->out.text.data(), static_cast<int> (state->out.text.size()));
        result.stdErr = juce::String::fromUTF8 (state->err.text.data(), static_cast<int> (state->err.text.size()));
    }
    return result;
}

juce::String Subprocess::describe() const
{
    const juce::String what = timedOut      ? juce::String ("timed out")
                              : signal != 0 ? "ended by signal " + juce::String (signal)
                                            : "exited with status " + juce::String (exitStatus);
    return what + "\n--- stdout:\n" + stdOut + "\n--- stderr:\n" + stdErr;
}

std::unique_ptr<Subprocess::Running> Subprocess::start (const juce::StringArray& command,
                                                        const juce::StringArray& environment, bool keepInputOpen)
{
    std::vector<std::string> arguments;
    for (const auto& a : command)
        arguments.push_back (a.toStdString());
    return startBytes (std::move (arguments), environment, keepInputOpen);
}

std::unique_ptr<Subprocess::Running> Subprocess::startBytes (std::vector<std::string> arguments,
                                                             const juce::StringArray& environment, bool keepInputOpen)
{
    auto state = std::make_unique<Running::State>();
    const auto programName = juce::String::fromUTF8 (arguments.empty() ? "" : arguments[0].c_str());
    auto variables = environmentWith (environment);

    int outPipe[2] = { -1, -1 }, errPipe[2] = { -1, -1 }, inPipe[2] = { -1, -1 };
    if (pipe2 (outPipe, O_CLOEXEC) != 0 || pipe2 (errPipe, O_CLOEXEC) != 0
        || (keepInputOpen && pipe2 (inPipe, O_CLOEXEC) != 0))
    {
        state->startError = "could not start " + programName + ": no pipes";
        for (const int fd : { outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1] })
            if (fd >= 0)
                close (fd);
        return std::unique_ptr<Running> (new Running (std::move (state)));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, errPipe[1], STDERR_FILENO);
    if (keepInputOpen)
        posix_spawn_file_actions_adddup2 (&actions, inPipe[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    auto argv = pointersTo (arguments);
    auto envp = pointersTo (variables);
    const int spawned = posix_spawnp (&state->pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    close (outPipe[1]);
    close (errPipe[1]);
    if (keepInputOpen)
    {
        close (inPipe[0]);
        state->input = inPipe[1];
    }

    state->out.fd = outPipe[0];
    state->err.fd = errPipe[0];
    for (const int fd : { outPipe[0], errPipe[0] })
        fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);

    // A child's output can close a moment before it can be collected: its
    // end is watched for itself.
    if (spawned == 0)
        state->pidfd = static_cast<int> (syscall (SYS_pidfd_open, state->pid, 0));

    if (spawned != 0)
    {
        state->pid = 0;
        state->startError = "could not start " + programName + ": " + juce::String (strerror (spawned));
    }

    return std::unique_ptr<Running> (new Running (std::move (state)));
}

Subprocess Subprocess::run (const juce::StringArray& command, const juce::StringArray& environment,
                            int timeoutMilliseconds)
{
    return start (command, environment)->wait (timeoutMilliseconds);
}
