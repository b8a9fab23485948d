// moray-cli on a session of takes: one file alone (its real-time factor),
// then the whole set with one worker and with two, and the speed-up; and
// what starting a worker costs.
//
//   build/bench/moray_bench_batch [files=8] [seconds=30]

#include "BenchSupport.h"
#include "BenchWav.h"
#include "host/BassSignal.h"
#include "host/ScratchFolder.h"
#include "host/Subprocess.h"

#include <cstdio>
#include <unistd.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int rounds = 15;

bool writeTake (const juce::File& file, int seed, double seconds)
{
    return bench::writeMonoWav (
        file, bass::render ({ bass::Style::finger, sampleRate, seconds, 3.0, 0.7f, static_cast<unsigned> (seed) }),
        sampleRate, 24);
}

/** The work of running moray-cli with the arguments; exits the program if it fails. */
std::function<void()> cli (const juce::StringArray& arguments)
{
    juce::StringArray command { MORAY_CLI };
    command.addArray (arguments);

    return [command]
    {
        const auto run = Subprocess::run (command, {}, 600000);
        if (! run.exitedWith (0))
        {
            std::printf ("moray-cli failed: %s\n", run.describe().toRawUTF8());
            std::exit (1);
        }
    };
}
} // namespace

int main (int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi (argv[1]) : 8;
    const double seconds = argc > 2 ? std::atof (argv[2]) : 30.0;
    const auto folder = makeScratchFolder ("moray-batch-bench");
    folder.getChildFile ("out").createDirectory();

    juce::StringArray takes;
    for (int i = 0; i < files; ++i)
    {
        const auto take = folder.getChildFile ("take" + juce::String (i + 1) + ".wav");
        if (! writeTake (take, 100 + i, seconds))
        {
            std::printf ("could not write %s\n", take.getFullPathName().toRawUTF8());
            return 1;
        }
        takes.add (take.getFullPathName());
    }

    // What the takes left to write back to the disk would otherwise slow the
    // first syncs of the outputs.
    sync();

    // A take too short to cost anything itself: what each worker pays to start
    // (the program, JUCE, the plug-in loaded and prepared, the output synced).
    const auto blip = folder.getChildFile ("blip.wav");
    if (! writeTake (blip, 1, 0.05))
        return 1;

    const auto out = folder.getChildFile ("out").getFullPathName();
    juce::StringArray batch { "process" };
    batch.addArray (takes);
    batch.addArray ({ "--out-dir", out, "--jobs" });
    const auto withJobs = [&] (int jobs)
    {
        auto arguments = batch;
        arguments.add (juce::String (jobs));
        return cli (arguments);
    };

    const auto times = bench::sideBySideMedianSeconds (
        { cli ({ "process", blip.getFullPathName(), folder.getChildFile ("blip-out.wav").getFullPathName() }),
          cli ({ "process", takes[0], folder.getChildFile ("alone.wav").getFullPathName() }), withJobs (1),
          withJobs (2) },
        rounds);
    const double startUp = times[0], one = times[1], oneJob = times[2], twoJobs = times[3];
    const auto audio = seconds * files;

    std::printf ("moray-cli process, %.0f s takes of 48 kHz mono bass (median of %d rounds, side by side, %d cores)\n",
                 seconds, rounds, juce::SystemStats::getNumCpus());
    std::printf ("  start-up per file         %7.2f s   (a 0.05 s take)\n", startUp);
    std::printf ("  one file                 %7.2f s   real-time factor %6.1f x\n", one, seconds / one);
    std::printf ("  %d files, --jobs 1        %7.2f s   real-time factor %6.1f x\n", files, oneJob, audio / oneJob);
    std::printf ("  %d files, --jobs 2        %7.2f s   real-time factor %6.1f x\n", files, twoJobs, audio / twoJobs);
    bench::printGoal ("--jobs 2 speed-up over --jobs 1", oneJob / twoJobs, 1.85, false);

    folder.deleteRecursively();
    return 0;
}
