#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Opens a WAV, AIFF or FLAC file with one or two channels. Throws CliError
    saying what is wrong: missing, unreadable, not audio, or an unsupported
    format or channel count.
*/
std::unique_ptr<juce::AudioFormatReader> openAudioInput (const juce::File& file);

/** The bit depth to write for this input: its own, but at least 24; float
    input (and anything above 24 bits) gives 32-bit float.
*/
int outputBitDepth (const juce::AudioFormatReader& input);

/** A WAV file written next to its destination and moved into place only by
    commit(), so a failed or interrupted run leaves nothing behind and any
    file already at the destination as it was.
*/
class WavOutput
{
public:
    /** Throws CliError if the name is not .wav or the folder can't be written. */
    WavOutput (const juce::File& destination, double sampleRate, int numChannels, int bitsPerSample);
    ~WavOutput();

    void write (const juce::AudioBuffer<float>& buffer, int numSamples);
    void commit();

private:
    juce::File destination;
    std::unique_ptr<juce::TemporaryFile> temporary;
    bool writeFailed = false; // set by the writer's stream, which ends before it
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int interruptTicket = -1;

    JUCE_DECLARE_NON_COPYABLE (WavOutput)
};

/** Writes the file through a temporary next to it, as WavOutput does; throws CliError on failure. */
void replaceFileWithData (const juce::File& destination, const void* data, size_t size);

/** The path as the user would recognise it in a message. */
juce::String shownPath (const juce::File& file);
