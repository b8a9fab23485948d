#include "Batch.h"

#include "CliError.h"
#include "Commands.h"
#include "FileNames.h"
#include "OutputFile.h"
#include "OutputSafety.h"

#include "host/Subprocess.h"

#include <sched.h>

namespace batch
{
namespace
{
/** The cores this process may run on (taskset, a container's share), which
    may be fewer than the machine has.
*/
int usableCores()
{
    cpu_set_t cores;
    if (sched_getaffinity (0, sizeof (cores), &cores) == 0)
        return std::max (1, CPU_COUNT (&cores));
    return juce::SystemStats::getNumCpus();
}
} // namespace

int jobCount (const CommandLine& commandLine, size_t files)
{
    // No more workers than an interruption can stop.
    const auto jobs = static_cast<int> (commandLine.number ("jobs", usableCores(), 1, output_safety::maxWorkers, true));

    return juce::jmax (1, juce::jmin (jobs, static_cast<int> (files)));
}

std::vector<Result> run (const std::vector<Job>& jobs, int parallel,
                         const std::function<void (size_t, const Result&)>& finished)
{
    struct Worker
    {
        size_t index;
        std::unique_ptr<Subprocess::Running> process;
        int ticket;
    };

    const auto program = programFolder().getChildFile ("moray-cli").getFullPathName();
    std::vector<Result> results (jobs.size());
    std::vector<Worker> running;
    size_t next = 0;

    while (next < jobs.size() || ! running.empty())
    {
        while (next < jobs.size() && static_cast<int> (running.size()) < parallel)
        {
            // Each file name goes to its worker as the bytes the user gave.
            std::vector<std::string> command { file_names::toSystem (program) };
            for (const auto& argument : jobs[next].arguments)
                command.push_back (file_names::toSystem (argument));
            auto process = Subprocess::startBytes (std::move (command), { output_safety::workerEnvironment() });
            const int ticket = output_safety::registerWorker (process->pid());
            running.push_back ({ next++, std::move (process), ticket });
        }

        bool anyEnded = false;
        for (auto it = running.begin(); it != running.end();)
        {
            if (! it->process->hasFinished())
            {
                ++it;
                continue;
            }

            // Forgotten before it is collected, when its id could go to another process.
            output_safety::forgetWorker (it->ticket);
            const auto ended = it->process->wait();
            auto& result = results[it->index];
            result.status = ended.signal == 0 ? ended.exitStatus : exitFailed;
            result.stdOut = ended.stdOut;
            result.stdErr =
                ended.signal == 0 ? ended.stdErr : ended.stdErr + "ended by signal " + juce::String (ended.signal);

            // A worker killed outright (SIGKILL) could not remove what it was writing.
            if (ended.signal != 0)
                for (const auto& file : jobs[it->index].writes)
                    OutputFile::removeUnfinished (file);
            finished (it->index, result);
            it = running.erase (it);
            anyEnded = true;
        }

        // Woken as soon as a worker ends, so the next file starts at once.
        if (anyEnded)
            continue;

        std::vector<Subprocess::Running*> programs;
        for (auto& worker : running)
            programs.push_back (worker.process.get());
        Subprocess::Running::waitForAny (programs, 50);
    }

    return results;
}

juce::String reasonOf (const Result& result)
{
    auto lines = juce::StringArray::fromLines (result.stdErr.trim());
    lines.removeEmptyStrings();
    const auto last = lines.isEmpty() ? juce::String ("it stopped with status " + juce::String (result.status))
                                      : lines[lines.size() - 1];
    // 11 is the length of "moray-cli: ". Only the last non-empty line is kept, so earlier output
    // does not hide the final complaint.
    return last.startsWith ("moray-cli: ") ? last.substring (11) : last;
}
} // namespace batch
