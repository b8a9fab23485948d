#pragma once

#include "OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

class AudioInput;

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
SampleDepth outputDepthFor (const AudioInput& input, OutputFormat format);

/** "24-bit FLAC", "32-bit float WAV". */
juce::String describe (SampleDepth depth, OutputFormat format);

/** An audio file written through an OutputFile (made when this is, before
    any work), in the format its destination's extension names.
*/
class AudioOutput
{
public:
    /** Throws CliError if the name is not one of the formats, the format does
        not hold the depth or the rate, or the destination cannot be written.
    */
    AudioOutput (const juce::File& destination, double sampleRate, int numChannels, SampleDepth depth);
    ~AudioOutput();

    void write (const juce::AudioBuffer<float>& buffer, int numSamples);

    /** Completes the file (its header written, its bytes synced); throws
        CliError if any write failed. The file is then the caller's to commit.
    */
    OutputFile& finish();

private:
    OutputFile file;
    std::unique_ptr<juce::AudioFormatWriter> writer;

    JUCE_DECLARE_NON_COPYABLE (AudioOutput)
};
