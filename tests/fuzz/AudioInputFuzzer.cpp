// libFuzzer target: any bytes, as a file moray-cli is given to read, are read
// right or refused with a CliError: no crash, no memory error, no hang, and
// every sample handed on is a finite number within the bound the reader
// promises. Seeded with the damaged and unusual files of
// tests/hostile-files/make-files.py.
//
//   build-san/tests/moray_audio_input_fuzzer -max_total_time=600 <new-corpus-dir> build-san/tests/audio-input-seeds

#include "AudioInput.h"
#include "CliError.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The bytes as a file of their own, read through its name as moray-cli reads one.
    const int fd = memfd_create ("moray-fuzz.wav", MFD_CLOEXEC);
    fuzz::require (fd >= 0 && write (fd, data, size) == static_cast<ssize_t> (size), "the bytes became a file");

    try
    {
        AudioInput input (juce::File ("/proc/self/fd/" + juce::String (fd)));
        fuzz::require (input.numChannels() >= 1 && input.numChannels() <= 2 && input.sampleRate() > 0.0
                           && input.length() > 0,
                       "an opened file is mono or stereo, with a rate and some audio");

        // Compressed formats expand: a few seconds' worth is plenty to read.
        juce::AudioBuffer<float> buffer (input.numChannels(), 4096);
        const auto frames = juce::jmin<juce::int64> (input.length(), 1 << 20);
        for (juce::int64 position = 0; position < frames; position += 4096)
        {
            const auto n = static_cast<int> (juce::jmin<juce::int64> (4096, frames - position));
            input.read (buffer, n);
            for (int c = 0; c < input.numChannels(); ++c)
                for (int i = 0; i < n; ++i)
                    fuzz::require (std::isfinite (buffer.getSample (c, i))
                                       && std::abs (buffer.getSample (c, i)) <= AudioInput::maximumMagnitude,
                                   "every sample handed on is finite and within the bound");
        }
    }
    catch (const CliError&)
    {
    }

    close (fd);
    return 0;
}
