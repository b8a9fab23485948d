#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reading and writing the WAV files the tests exchange with other programs. */
namespace wav_files
{
/** Writes the buffer as a WAV file of the given bit depth (32 means float); false on failure. */
inline bool write (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), bits, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

inline std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
{
    return std::unique_ptr<juce::AudioFormatReader> (
        juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
}

/** The whole file, or an empty buffer if it cannot be read. */
inline juce::AudioBuffer<float> read (const juce::File& file)
{
    juce::AudioBuffer<float> audio;
    if (auto reader = open (file))
    {
        audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    }
    return audio;
}
} // namespace wav_files
