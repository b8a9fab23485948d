#include "host/Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace
{
/** A temporary file that the child writes one of its streams into. */
struct Capture
{
    juce::TemporaryFile file;
    int fd = open (file.getFile().getFullPathName().toRawUTF8(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);

    ~Capture()
    {
        if (fd >= 0)
            close (fd);
        file.getFile().deleteFile();
    }

    juce::String read() const { return file.getFile().loadFileAsString(); }
};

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
} // namespace

struct Subprocess::Running::State
{
    Capture out, err;
    pid_t pid = 0;
    int status = 0;
    bool collected = false;
    juce::String startError;
};

Subprocess::Running::Running (std::unique_ptr<State> s) : state (std::move (s)) {}

Subprocess::Running::~Running()
{
    if (state->pid > 0 && ! state->collected)
    {
        kill (state->pid, SIGKILL);
        waitpid (state->pid, &state->status, 0);
    }
}

int Subprocess::Running::pid() const noexcept
{
    return static_cast<int> (state->pid);
}

bool Subprocess::Running::hasFinished()
{
    if (state->pid <= 0 || state->collected)
        return true;

    state->collected = waitpid (state->pid, &state->status, WNOHANG) == state->pid;
    return state->collected;
}

Subprocess Subprocess::Running::wait (int timeoutMilliseconds)
{
    Subprocess result;
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);

    while (! hasFinished())
    {
        if (timeoutMilliseconds >= 0 && juce::Time::getMillisecondCounter() > deadline)
        {
            result.timedOut = true;
            kill (state->pid, SIGKILL);
            waitpid (state->pid, &state->status, 0);
            state->collected = true;
            break;
        }
        juce::Thread::sleep (2);
    }

    if (state->pid <= 0)
        result.stdErr = state->startError;
    else if (! result.timedOut && WIFEXITED (state->status))
        result.exitStatus = WEXITSTATUS (state->status);
    else if (! result.timedOut && WIFSIGNALED (state->status))
        result.signal = WTERMSIG (state->status);

    if (state->pid > 0)
    {
        result.stdOut = state->out.read();
        result.stdErr = state->err.read();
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
                                                        const juce::StringArray& environment)
{
    auto state = std::make_unique<Running::State>();

    std::vector<std::string> arguments;
    for (const auto& a : command)
        arguments.push_back (a.toStdString());
    auto variables = environmentWith (environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, state->out.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, state->err.fd, STDERR_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    auto argv = pointersTo (arguments);
    auto envp = pointersTo (variables);
    const int spawned = posix_spawnp (&state->pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);

    if (spawned != 0)
    {
        state->pid = 0;
        state->startError = "could not start " + command[0] + ": " + juce::String (strerror (spawned));
    }

    return std::unique_ptr<Running> (new Running (std::move (state)));
}

Subprocess Subprocess::run (const juce::StringArray& command, const juce::StringArray& environment,
                            int timeoutMilliseconds)
{
    return start (command, environment)->wait (timeoutMilliseconds);
}
