/*
 * Runs a program with posix_spawn, polls until it ends or the time is up, and returns its output
 * and the way it ended. Each output stream goes to a temporary file, not a pipe, so a child that
 * writes a lot cannot block on a full pipe while the parent only waits for its exit. The files are
 * read once the child has been waited for, and are deleted when run() returns.
 */
#include "support/Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace
{
/** A temporary file that the child writes one of its streams into. */
struct Capture
{
    juce::TemporaryFile file;
    // Declared after file, whose path it needs. O_CLOEXEC keeps this descriptor out of the child;
    // the copies made by dup2 on its standard streams do not inherit the flag.
    int fd = open (file.getFile().getFullPathName().toRawUTF8(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);

    ~Capture()
    {
        if (fd >= 0)
            close (fd);
        file.getFile().deleteFile();
    }

    juce::String read() const { return file.getFile().loadFileAsString(); }
};

// The pointers lead into the given strings, which must outlive the result and stay unchanged. The
// null at the end marks the end of the list for exec.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back (s.data());
    pointers.push_back (nullptr);
    return pointers;
}
} // namespace

juce::String Subprocess::describe() const
{
    juce::String what = timedOut        ? juce::String ("timed out")
                        : signal != 0   ? "ended by signal " + juce::String (signal)
                                        : "exited with status " + juce::String (exitStatus);
    return what + "\n--- stdout:\n" + stdOut + "\n--- stderr:\n" + stdErr;
}

Subprocess Subprocess::run (const juce::StringArray& command, const juce::StringArray& environment,
                            int timeoutMilliseconds, const juce::File& workingDirectory)
{
    Subprocess result;
    Capture out, err;

    std::vector<std::string> arguments, variables;
    for (const auto& a : command)
        arguments.push_back (a.toStdString());

    // The child's environment: ours, with the given variables replacing any of the same name.
    for (char** e = environ; *e != nullptr; ++e)
    {
        const juce::String entry (*e);
        // The "=" is kept in the name, so that a given "HOME=/tmp" replaces HOME but leaves a
        // variable such as HOMEPAGE alone.
        const auto name = entry.upToFirstOccurrenceOf ("=", true, false);
        bool replaced = false;
        for (const auto& v : environment)
            replaced = replaced || v.startsWith (name);
        if (! replaced)
            variables.push_back (entry.toStdString());
    }
    for (const auto& v : environment)
        variables.push_back (v.toStdString());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, err.fd, STDERR_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    // posix_spawn has no portable way to change directory, so the shell does it.
    if (workingDirectory != juce::File())
    {
        // The shell receives the directory as $0 and the program with its arguments as "$@", so
        // spaces in them need no quoting. Through exec the program takes over the shell's process,
        // so pid is the program's own and the kill below reaches it.
        arguments.insert (arguments.begin(), { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"",
                                               workingDirectory.getFullPathName().toStdString() });
    }

    auto argv = pointersTo (arguments);
    auto envp = pointersTo (variables);
    pid_t pid = 0;
    const int spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);

    // posix_spawnp returns the error number instead of setting errno. The exit status stays at -1,
    // and the reason goes into stdErr, where describe() shows it.
    if (spawned != 0)
    {
        result.stdErr = "could not start " + command[0] + ": " + juce::String (strerror (spawned));
        return result;
    }

    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);
    int state = 0;

    while (waitpid (pid, &state, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            result.timedOut = true;
            kill (pid, SIGKILL);
            // Waits without WNOHANG to collect the killed child, which would otherwise remain as a
            // zombie.
            waitpid (pid, &state, 0);
            break;
        }
        juce::Thread::sleep (5);
    }

    // After a timeout the state reflects our own SIGKILL, so it is not reported as the signal that
    // ended the program.
    if (! result.timedOut)
    {
        if (WIFEXITED (state))
            result.exitStatus = WEXITSTATUS (state);
        else if (WIFSIGNALED (state))
            result.signal = WTERMSIG (state);
    }

    result.stdOut = out.read();
    result.stdErr = err.read();
    return result;
}
