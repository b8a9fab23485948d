#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Opens a WAV, AIFF or FLAC file with one or two channels. Throws CliError
    saying what is wrong: missing, unreadable, not audio, or an unsupported
    format or channel count.
*/
std::unique_ptr<juce::AudioFormatReader> openAudioInput (const juce::File& file);

/** Reads numSamples at position into the buffer, each sample that is not a
    finite number silenced as Moray silences it on its input, so that what is
    measured of the input is what the plug-in hears. Throws CliError naming
    the file if reading fails.
*/
void readSamples (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int numSamples,
                  juce::int64 position, const juce::File& source);

/** A format moray-cli writes, chosen by the output file's extension. */
enum class OutputFormat
{
    wav,
    flac,
    aiff
};

/** The format for the name (.wav, .flac, .aif or .aiff, in any case). Throws
    a usage CliError naming the formats for any other name.
*/
OutputFormat outputFormatFor (const juce::File& destination);

/** The extension (with its dot) and the name of a format: ".flac", "FLAC". */
juce::String extensionOf (OutputFormat format);
juce::String nameOf (OutputFormat format);

/** How the samples are stored. */
enum class SampleDepth
{
    int16,
    int24,
    float32
};

/** --bits: "16", "24" or "32f". Throws a usage CliError for anything else. */
SampleDepth sampleDepthFromText (const juce::String& text);

/** Throws a usage CliError unless the format holds the depth: FLAC and AIFF
    hold 16 or 24-bit integers, WAV all three.
*/
void expectDepthFits (SampleDepth depth, OutputFormat format, const juce::File& destination);

/** The depth to write for this input when none is asked for: its own, but
    at least 24 bits, so the gain Moray applies is never rounded to fewer;
    float input (and anything above 24 bits) gives 32-bit float where the
    format holds it, else 24 bits.
*/
SampleDepth outputDepthFor (const juce::AudioFormatReader& input, OutputFormat format);

/** "24-bit FLAC", "32-bit float WAV". */
juce::String describe (SampleDepth depth, OutputFormat format);

/** An audio file written next to its destination and moved into place only
    by commit(), so a failed or interrupted run leaves nothing behind and any
    file already at the destination as it was. Its format follows the
    destination's extension.
*/
class AudioOutput
{
public:
    /** Throws CliError if the name is not one of the formats, the format does
        not hold the depth or the rate, or the folder can't be written.
    */
    AudioOutput (const juce::File& destination, double sampleRate, int numChannels, SampleDepth depth);
    ~AudioOutput();

    void write (const juce::AudioBuffer<float>& buffer, int numSamples);
    void commit();

private:
    juce::File destination;
    std::unique_ptr<juce::TemporaryFile> temporary;
    bool writeFailed = false; // set by the writer's stream, which ends before it
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int interruptTicket = -1;

    JUCE_DECLARE_NON_COPYABLE (AudioOutput)
};

/** Writes the file through a temporary next to it, as AudioOutput does; throws CliError on failure. */
void replaceFileWithData (const juce::File& destination, const void* data, size_t size);

/** The path as the user would recognise it in a message. */
juce::String shownPath (const juce::File& file);
