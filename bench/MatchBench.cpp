// moray-cli learn --match: the time to a proposal at the default budget for
// takes of 10 s, 60 s and 5 min on two cores (taskset), the settings tried
// per second, and how the time falls from one worker to as many as there
// are cores, on the 60 s take.
//
//   build/bench/moray_bench_match

#include "BenchSupport.h"
#include "BenchWav.h"
#include "host/BassSignal.h"
#include "host/ScratchFolder.h"
#include "host/Subprocess.h"

#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;

// Only the length differs between takes, as the other render arguments are fixed. False means the
// file could not be written, and main then stops with exit code 1.
bool writeTake (const juce::File& file, double seconds)
{
    return bench::writeMonoWav (
        file, bass::renderWithDynamics ({ bass::Style::finger, sampleRate, seconds, 3.0, 0.8f, 5 }), sampleRate, 32);
}

/** moray-cli's run; exits the program if it fails. */
Subprocess run (const juce::StringArray& arguments)
{
    auto result = Subprocess::run (arguments, {}, 1800000);
    if (! result.exitedWith (0))
    {
        std::printf ("failed: %s\n", result.describe().toRawUTF8());
        // Ending the program here lets callers use the returned result without checking it.
        std::exit (1);
    }
    return result;
}

// One match run: the wall time measured from outside the process, and two figures read from its
// JSON report.
struct Timed
{
    double seconds = 0.0;
    int evaluations = 0;
    double distanceAfter = 0.0;
};

Timed match (const juce::File& reference, const juce::File& take, int jobs, bool twoCores)
{
    juce::StringArray command;
    // taskset has to come first: it is the program started, and it runs the rest of the command
    // pinned to cores 0 and 1.
    if (twoCores)
        command.addArray ({ "taskset", "-c", "0,1" });
    command.addArray ({ MORAY_CLI, "learn", "--match", reference.getFullPathName(), take.getFullPathName(), "--jobs",
                        juce::String (jobs), "--json" });

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result = run (command);
    const auto report = juce::JSON::parse (result.stdOut);
    // The time spans process start, file reading and parsing the report, not just the search. A
    // field missing from the report reads as 0.
    return { (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, report["evaluations"],
             report["distance"]["after"] };
}
} // namespace

int main()
{
    const auto folder = makeScratchFolder ("moray-match-bench");
    // The name follows from role and length alone, so the worker loop below finds the 60 s pair
    // again.
    const auto fileFor = [&folder] (const char* what, double seconds)
    { return folder.getChildFile (juce::String (what) + "-" + juce::String (seconds, 0) + ".wav"); };

    std::printf ("moray-cli learn --match, default budget, 48 kHz mono bass with dynamics, a reference Moray made\n"
                 "of it at other settings; on two cores (taskset -c 0,1, --jobs 2):\n");
    std::printf ("  %-8s %12s %12s %14s %10s\n", "take", "time", "settings", "settings/s", "distance");

    Timed sixty;
    for (const double seconds : { 10.0, 60.0, 300.0 })
    {
        const auto take = fileFor ("take", seconds), reference = fileFor ("reference", seconds);
        if (! writeTake (take, seconds))
            return 1;
        // The reference is the take itself processed at these settings, so it must be made after
        // the take and before the match.
        run ({ MORAY_CLI, "process", take.getFullPathName(), reference.getFullPathName(), "--threshold", "-34",
               "--ratio", "5", "--attack", "4", "--release", "250", "--auto-release", "Off" });

        const auto timed = match (reference, take, 2, true);
        // The rate divides by the whole wall time: 600 evaluations in 20 s print as 30.0.
        std::printf ("  %5.0f s %10.1f s %12d %14.1f %10.2f\n", seconds, timed.seconds, timed.evaluations,
                     timed.evaluations / timed.seconds, timed.distanceAfter);
        if (seconds == 60.0)
            sixty = timed;
    }
    bench::printGoal ("time to a proposal, 60 s take, two cores", sixty.seconds, 30.0, true, "s");

    const int cores = juce::SystemStats::getNumCpus();
    std::printf ("\nThe 60 s take, all %d cores free:\n", cores);
    double alone = 0.0;
    // Doubles the workers: 8 cores give runs at 1, 2, 4 and 8, while 6 cores stop at 4.
    for (int jobs = 1; jobs <= cores; jobs *= 2)
    {
        const auto timed = match (fileFor ("reference", 60.0), fileFor ("take", 60.0), jobs, false);
        // The first pass sets the base for every speed-up: 40 s alone against 10 s prints 4.00 x.
        if (jobs == 1)
            alone = timed.seconds;
        std::printf ("  --jobs %-3d %8.1f s   speed-up %5.2f x\n", jobs, timed.seconds, alone / timed.seconds);
    }

    // The worker loop still reads the 60 s files, so the folder goes last.
    removeScratchFolder (folder);
    return 0;
}
