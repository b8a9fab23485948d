#pragma once

#include "CommandLine.h"

#include <functional>
#include <vector>

/** Several files, each handled by a moray-cli of its own: the same program
    run for one file, so every file gets its own plug-in instance and one bad
    file cannot stop the others. Up to `jobs` run at once.
*/
namespace batch
{
struct Job
{
    juce::String label;             ///< the input as the user named it
    juce::StringArray arguments;    ///< the command line of its moray-cli
    juce::Array<juce::File> writes; ///< what it writes: a worker killed outright leaves its unfinished files, which go
};

struct Result
{
    int status = -1;
    juce::String stdOut, stdErr;
};

/** --jobs N (1 to output_safety::maxWorkers), or one per processor core;
    never more than there are files.
*/
int jobCount (const CommandLine& commandLine, size_t files);

/** Runs every job, reporting each through `finished` as it ends (on this
    thread). Returns the results in the order of the jobs.
*/
std::vector<Result> run (const std::vector<Job>& jobs, int parallel,
                         const std::function<void (size_t index, const Result& result)>& finished);

/** A worker's complaint without its "moray-cli: " prefix, or a word on how it ended. */
juce::String reasonOf (const Result& result);
} // namespace batch
