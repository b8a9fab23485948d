#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The sample rates moray-cli reads, in hertz. */
inline constexpr double lowestSampleRate = 1.0, highestSampleRate = 768000.0;

/** What the header of a WAV (RF64, BW64) or AIFF (AIFC) file declares, once
    its structure is checked.
*/
struct DeclaredAudio
{
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 frames = -1; ///< -1 where the header does not count them (a stream, a compressed encoding)
};

/** Reads the chunks of a WAV or AIFF file and checks that they make one
    sound file: the whole file is its chunks (none cut, none overrunning its
    container, nothing after the end the container declares), one format
    and one sound chunk, the format's numbers consistent (a frame as wide as
    its channels' samples, a sample rate moray-cli reads) and the sound
    chunk holding whole frames, as many as the header counts. Throws
    CliError naming the file (`shownName`) and what is wrong; returns
    nothing for a file of another format.
*/
std::optional<DeclaredAudio> checkAudioHeader (int fd, juce::int64 fileSize, const juce::String& shownName);

/** "2.5 s", the time a frame count makes at a rate. */
juce::String secondsOf (juce::int64 frames, double sampleRate);
