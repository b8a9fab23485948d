#pragma once

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace bench
{
/** What a plug-in costs while it does nothing, per second: the CPU time of
    all the threads of a process that holds it, and the times they are
    scheduled (a thread that sleeps until an event is scheduled only when
    one comes, so this counts wake-ups).
*/
struct IdleCost
{
    double msPerSecond = -1.0, wakesPerSecond = -1.0;
};

namespace detail
{
struct ThreadTotals
{
    double cpuNs = 0.0, runs = 0.0;
};

/** The kernel's schedstat of every thread of the process, summed. */
inline ThreadTotals totalsOf (pid_t pid)
{
    ThreadTotals totals;
    const auto folder = "/proc/" + std::to_string (pid) + "/task";
    if (auto* dir = opendir (folder.c_str()))
    {
        while (auto* entry = readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream stat (folder + "/" + entry->d_name + "/schedstat");
            double cpu = 0.0, waiting = 0.0, runs = 0.0;
            if (stat >> cpu >> waiting >> runs)
            {
                totals.cpuNs += cpu;
                totals.runs += runs;
            }
        }
        closedir (dir);
    }
    return totals;
}
} // namespace detail

/** Runs `setUp` in a process of its own (forked: it makes the plug-in and
    does whatever comes before the idling, and says whether it could), then
    lets that process sleep on its main thread and measures it over
    `seconds`, after two to settle. A set-up that fails gives -1s.
*/
inline IdleCost idleCost (const std::function<bool()>& setUp, double seconds = 10.0)
{
    int ready[2];
    if (pipe (ready) != 0)
        return {};

    const pid_t child = fork();
    if (child == 0)
    {
        close (ready[0]);
        const char answer = setUp() ? 'y' : 'n';
        [[maybe_unused]] const auto written = write (ready[1], &answer, 1);
        for (;;)
            pause();
    }

    close (ready[1]);
    char answer = 'n';
    [[maybe_unused]] const auto got = read (ready[0], &answer, 1);
    close (ready[0]);

    IdleCost cost;
    if (answer == 'y')
    {
        sleep (2);
        const auto before = detail::totalsOf (child);
        usleep (static_cast<useconds_t> (seconds * 1.0e6));
        const auto after = detail::totalsOf (child);
        cost = { (after.cpuNs - before.cpuNs) / 1.0e6 / seconds, (after.runs - before.runs) / seconds };
    }

    kill (child, SIGKILL);
    waitpid (child, nullptr, 0);
    return cost;
}
} // namespace bench
