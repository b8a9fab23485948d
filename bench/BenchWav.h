#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace bench
{
/** Writes the samples as a mono WAV of the given depth; false if it cannot. */
inline bool writeMonoWav (const juce::File& file, const std::vector<float>& samples, double sampleRate, int bits)
{
    juce::AudioBuffer<float> audio (1, static_cast<int> (samples.size()));
    audio.copyFrom (0, 0, samples.data(), audio.getNumSamples());

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 1, bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace bench
