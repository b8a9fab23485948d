/*
 * Turns an output name into a format and writes audio to it through a JUCE writer. The extension
 * picks the OutputFormat, the depth is checked against it, and AudioOutput then builds the
 * matching writer on a stream from its OutputFile. Callers pass blocks to write() and end with
 * finish(), which drops the writer, completes the file and hands it back. Refused names and
 * depths, and failed writes, leave as thrown errors.
 */
#include "AudioFiles.h"

#include "AudioInput.h"
#include "CliError.h"
#include "FileNames.h"

OutputFormat outputFormatFor (const juce::File& destination)
{
    // Lower case lets "Take.WAV" match. The extension starts at the last dot, so "a.wav.flac" is a
    // FLAC.
    const auto extension = destination.getFileExtension().toLowerCase();

    if (extension == ".wav")
        return OutputFormat::wav;
    if (extension == ".flac")
        return OutputFormat::flac;
    if (extension == ".aif" || extension == ".aiff")
        return OutputFormat::aiff;

    throw usageError ("moray-cli writes WAV, FLAC or AIFF: name the output *.wav, *.flac or *.aiff ("
                      + shownPath (destination) + ")");
}

juce::String extensionOf (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::flac: return ".flac";
        case OutputFormat::aiff: return ".aiff";
        case OutputFormat::wav: break;
    }
    return ".wav";
}

juce::String nameOf (OutputFormat format)
{
    // Drops the dot and capitalises: ".aiff" becomes "AIFF".
    return extensionOf (format).substring (1).toUpperCase();
}

SampleDepth sampleDepthFromText (const juce::String& text)
{
    if (text == "16")
        return SampleDepth::int16;
    if (text == "24")
        return SampleDepth::int24;
    if (text == "32f")
        return SampleDepth::float32;

    throw usageError ("--bits " + text + ": use 16, 24 or 32f (32-bit float)");
}

void expectDepthFits (SampleDepth depth, OutputFormat format, const juce::File& destination)
{
    // 16 and 24-bit pass for all three formats; 32f is refused for FLAC and AIFF.
    if (depth == SampleDepth::float32 && format != OutputFormat::wav)
        throw usageError ("--bits 32f: " + nameOf (format) + " holds 16 or 24-bit samples, not float ("
                          + shownPath (destination) + "); write a WAV for 32-bit float");
}

SampleDepth outputDepthFor (const AudioInput& input, OutputFormat format)
{
    if (input.holdsMoreThan24Bits() && format == OutputFormat::wav)
        return SampleDepth::float32;
    return SampleDepth::int24;
}

juce::String describe (SampleDepth depth, OutputFormat format)
{
    const juce::String bits = depth == SampleDepth::int16   ? "16-bit"
                              : depth == SampleDepth::int24 ? "24-bit"
                                                            : "32-bit float";
    return bits + " " + nameOf (format);
}

namespace
{
/** The destination, once its name is known to give a format that holds the depth. */
const juce::File& checkedName (const juce::File& destination, SampleDepth depth)
{
    // An unknown extension throws first, from outputFormatFor, before the depth is looked at.
    expectDepthFits (depth, outputFormatFor (destination), destination);
    return destination;
}
} // namespace

// checkedName runs inside the initialiser, so a name or depth that cannot work throws before the
// OutputFile is constructed.
AudioOutput::AudioOutput (const juce::File& destination, double sampleRate, int numChannels, SampleDepth depth)
    : file (checkedName (destination, depth), "OUT")
{
    const auto format = outputFormatFor (destination);
    const int bits = depth == SampleDepth::int16 ? 16 : depth == SampleDepth::int24 ? 24 : 32;

    // JUCE's WAV writer stores 32 bits as float. FLAC at its usual level, 5.
    std::unique_ptr<juce::AudioFormat> writerFormat;
    if (format == OutputFormat::flac)
        writerFormat = std::make_unique<juce::FlacAudioFormat>();
    else if (format == OutputFormat::aiff)
        writerFormat = std::make_unique<juce::AiffAudioFormat>();
    else
        writerFormat = std::make_unique<juce::WavAudioFormat>();

    auto stream = file.createStream();
    const int quality = format == OutputFormat::flac ? 5 : 0;
    // createWriterFor takes over the stream only when it succeeds. The unique_ptr therefore keeps
    // it until the null check has passed, so that a failure still deletes it.
    writer.reset (writerFormat->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels),
                                                 bits, {}, quality));
    if (writer == nullptr)
        throw CliError ("cannot write a " + describe (depth, format) + " at " + juce::String (sampleRate) + " Hz to "
                        + shownPath (destination));

    stream.release(); // the writer owns it now
}

// Members go in reverse order of declaration: the writer, which uses the file's stream, before the
// file.
AudioOutput::~AudioOutput() = default;

void AudioOutput::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Needs the writer, so write() must not be called after finish().
    if (! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples) || file.failed())
        throw CliError ("writing " + shownPath (file.destination()) + " failed: " + file.failureReason());
}

OutputFile& AudioOutput::finish()
{
    // Must come before file.finish(), which would otherwise complete a file still lacking those
    // last bytes.
    writer.reset(); // writes the header and flushes its stream
    file.finish();
    return file;
}
