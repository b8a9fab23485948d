// moray-cli on a session of takes: one file alone (its real-time factor),
// then the whole set with one worker and with two, and the speed-up.
//
//   build/bench/moray_bench_batch [files=8] [seconds=30]

#include "BenchSupport.h"
#include "host/BassSignal.h"
#include "host/ScratchFolder.h"
#include "host/Subprocess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;

bool writeTake (const juce::File& file, int seed, double seconds)
{
    const auto samples =
        bass::render ({ bass::Style::finger, sampleRate, seconds, 3.0, 0.7f, static_cast<unsigned> (seed) });
    juce::AudioBuffer<float> audio (1, static_cast<int> (samples.size()));
    audio.copyFrom (0, 0, samples.data(), audio.getNumSamples());

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 1, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** Runs moray-cli and returns how long it took; exits the program if it fails. */
double timed (const juce::StringArray& arguments)
{
    juce::StringArray command { MORAY_CLI };
    command.addArray (arguments);
    double seconds = 0.0;
    seconds = bench::medianSeconds (
        [&]
        {
            const auto run = Subprocess::run (command, {}, 600000);
            if (! run.exitedWith (0))
            {
                std::printf ("moray-cli failed: %s\n", run.describe().toRawUTF8());
                std::exit (1);
            }
        },
        3);
    return seconds;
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

    const auto out = folder.getChildFile ("out").getFullPathName();
    const auto one = timed ({ "process", takes[0], folder.getChildFile ("alone.wav").getFullPathName() });

    juce::StringArray batch { "process" };
    batch.addArray (takes);
    batch.addArray ({ "--out-dir", out, "--jobs" });
    const auto withJobs = [&] (int jobs)
    {
        auto arguments = batch;
        arguments.add (juce::String (jobs));
        return timed (arguments);
    };
    const auto oneJob = withJobs (1), twoJobs = withJobs (2);
    const auto audio = seconds * files;

    std::printf ("moray-cli process, %.0f s takes of 48 kHz mono bass (median of 3 runs, %d cores)\n", seconds,
                 juce::SystemStats::getNumCpus());
    std::printf ("  one file                 %7.2f s   real-time factor %6.1f x\n", one, seconds / one);
    std::printf ("  %d files, --jobs 1        %7.2f s   real-time factor %6.1f x\n", files, oneJob, audio / oneJob);
    std::printf ("  %d files, --jobs 2        %7.2f s   real-time factor %6.1f x\n", files, twoJobs, audio / twoJobs);
    bench::printGoal ("--jobs 2 speed-up over --jobs 1", oneJob / twoJobs, 1.85, false);

    folder.deleteRecursively();
    return 0;
}
