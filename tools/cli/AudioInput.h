#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/** An audio file moray-cli reads: WAV (RF64 too), AIFF, FLAC, Ogg Vorbis,
    Opus or MP3, mono or stereo, decoded by libsndfile, the library the Linux
    audio field reads with.

    A file is read right or refused, never guessed at:
     - it must be a regular file, and hold at least one frame, at a whole number of hertz up to 768 kHz;
     - a WAV or AIFF file must be whole and say one thing (AudioHeaders.h), a
       FLAC file must decode whole to what its STREAMINFO declares, and an
       MP3 must be frame after frame to its end (CompressedStreams.h);
     - a decoding error or a read that ends before the length the file
       declares is bad data, reported with the time where the file breaks;
     - float samples are 32 or 64 bits; a sample that is not a number, or
       one beyond maximumMagnitude, is bad data (no recording holds one).
*/
class AudioInput
{
public:
    /** The largest magnitude a sample may have: +60 dB over full scale. */
    static constexpr float maximumMagnitude = 1000.0f;

    /** Opens and checks the file; throws CliError (status 1) saying what is wrong. */
    explicit AudioInput (const juce::File& file);
    ~AudioInput();

    double sampleRate() const noexcept;
    int numChannels() const noexcept;

    /** The number of frames, exact. */
    juce::int64 length() const noexcept;

    /** True for float samples (32 or 64-bit), or integers wider than 24 bits. */
    bool holdsMoreThan24Bits() const noexcept;

    /** Reads the next numSamples frames into the buffer, one channel each.
        Throws CliError naming the file and the time where it breaks, or
        where it ends if that comes before its length.
    */
    void read (juce::AudioBuffer<float>& buffer, int numSamples);

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder;

    JUCE_DECLARE_NON_COPYABLE (AudioInput)
};
