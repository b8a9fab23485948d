#include "AudioFiles.h"

#include "CliError.h"
#include "OutputSafety.h"
#include "dsp/SampleGuard.h"

namespace
{
const juce::StringArray readableExtensions { ".wav", ".wave", ".aif", ".aiff", ".aifc", ".flac" };

void checkDestinationFolder (const juce::File& destination)
{
    const auto folder = destination.getParentDirectory();

    if (destination.isDirectory())
        throw CliError (shownPath (destination) + " is a folder");

    if (! folder.isDirectory())
        throw CliError ("cannot write " + shownPath (destination) + ": folder " + shownPath (folder)
                        + " does not exist");

    if (! folder.hasWriteAccess())
        throw CliError ("cannot write " + shownPath (destination) + ": no permission to write in "
                        + shownPath (folder));
}

/** A file that notes whether every byte reached the disk.

    JUCE's writers ignore the results of their last writes (the WAV header on
    closing, a stream's final flush), so on a full disk a short file would look
    finished and be moved into place. This stream gathers what it is given in
    a buffer of its own and hands it to an unbuffered file stream in large
    writes, so each write's result is seen; closing it syncs the file to the
    disk first.
*/
class CheckedFileStream final : public juce::OutputStream
{
public:
    CheckedFileStream (const juce::File& file, bool& failedFlag) : stream (file, 0), failed (failedFlag)
    {
        failed = ! stream.openedOk();
        pending.ensureSize (bufferSize);
    }

    ~CheckedFileStream() override { flush(); }

    juce::String errorMessage() const { return stream.getStatus().getErrorMessage(); }

    void flush() override
    {
        writePending();
        stream.flush();
        note (stream.getStatus().wasOk());
    }

    bool setPosition (juce::int64 position) override { return note (writePending() && stream.setPosition (position)); }
    juce::int64 getPosition() override { return stream.getPosition() + static_cast<juce::int64> (pendingBytes); }

    bool write (const void* data, size_t size) override
    {
        if (pendingBytes + size > bufferSize && ! writePending())
            return false;

        if (size >= bufferSize)
            return note (stream.write (data, size));

        pending.copyFrom (data, static_cast<int> (pendingBytes), size);
        pendingBytes += size;
        return true;
    }

private:
    static constexpr size_t bufferSize = 256 * 1024;

    bool writePending()
    {
        const bool ok = pendingBytes == 0 || stream.write (pending.getData(), pendingBytes);
        pendingBytes = 0;
        return note (ok);
    }

    bool note (bool ok)
    {
        failed = failed || ! ok;
        return ok;
    }

    juce::FileOutputStream stream;
    bool& failed;
    juce::MemoryBlock pending;
    size_t pendingBytes = 0;
};
} // namespace

juce::String shownPath (const juce::File& file)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    return file.isAChildOf (here) ? file.getRelativePathFrom (here) : file.getFullPathName();
}

void readSamples (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int numSamples,
                  juce::int64 position, const juce::File& source)
{
    if (! reader.read (&buffer, 0, numSamples, position, true, true))
        throw CliError ("reading " + shownPath (source) + " failed at sample " + juce::String (position));

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        float peak = 0.0f;
        silenceNonFiniteSamples (buffer.getWritePointer (channel), numSamples, peak);
    }
}

std::unique_ptr<juce::AudioFormatReader> openAudioInput (const juce::File& file)
{
    const auto name = shownPath (file);

    if (! file.exists())
        throw CliError (name + ": no such file");

    if (file.isDirectory())
        throw CliError (name + " is a folder, not an audio file");

    if (! juce::FileInputStream (file).openedOk())
        throw CliError ("cannot read " + name + ": "
                        + (file.hasReadAccess() ? "it could not be opened" : "permission denied"));

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        const auto extension = file.getFileExtension().toLowerCase();

        if (readableExtensions.contains (extension))
            throw CliError (name + " is not a readable " + extension.substring (1).toUpperCase()
                            + " file (damaged, or an encoding moray-cli does not read)");

        throw CliError (name + " is not a WAV, AIFF or FLAC file, the formats moray-cli reads");
    }

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw CliError (name + " has " + juce::String (reader->numChannels) + " channels; Moray takes mono or stereo");

    if (reader->lengthInSamples <= 0)
        throw CliError (name + " holds no audio");

    if (! (reader->sampleRate > 0.0))
        throw CliError (name + " has no valid sample rate");

    return reader;
}

OutputFormat outputFormatFor (const juce::File& destination)
{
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
    if (depth == SampleDepth::float32 && format != OutputFormat::wav)
        throw usageError ("--bits 32f: " + nameOf (format) + " holds 16 or 24-bit samples, not float ("
                          + shownPath (destination) + "); write a WAV for 32-bit float");
}

SampleDepth outputDepthFor (const juce::AudioFormatReader& input, OutputFormat format)
{
    if ((input.usesFloatingPointData || input.bitsPerSample > 24) && format == OutputFormat::wav)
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

AudioOutput::AudioOutput (const juce::File& target, double sampleRate, int numChannels, SampleDepth depth)
    : destination (target)
{
    const auto format = outputFormatFor (destination);
    expectDepthFits (depth, format, destination);
    const int bits = depth == SampleDepth::int16 ? 16 : depth == SampleDepth::int24 ? 24 : 32;

    checkDestinationFolder (destination);
    temporary = std::make_unique<juce::TemporaryFile> (destination);
    interruptTicket = output_safety::registerUnfinished (temporary->getFile());

    try
    {
        auto stream = std::make_unique<CheckedFileStream> (temporary->getFile(), writeFailed);

        if (writeFailed)
            throw CliError ("cannot write " + shownPath (destination) + ": " + stream->errorMessage());

        // JUCE's WAV writer stores 32 bits as float. FLAC at its usual level, 5.
        std::unique_ptr<juce::AudioFormat> writerFormat;
        if (format == OutputFormat::flac)
            writerFormat = std::make_unique<juce::FlacAudioFormat>();
        else if (format == OutputFormat::aiff)
            writerFormat = std::make_unique<juce::AiffAudioFormat>();
        else
            writerFormat = std::make_unique<juce::WavAudioFormat>();

        const int quality = format == OutputFormat::flac ? 5 : 0;
        writer.reset (writerFormat->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels),
                                                     bits, {}, quality));
        if (writer == nullptr)
            throw CliError ("cannot write a " + describe (depth, format) + " at " + juce::String (sampleRate)
                            + " Hz to " + shownPath (destination));

        stream.release(); // the writer owns it now
    }
    catch (...)
    {
        output_safety::forget (interruptTicket);
        throw;
    }
}

AudioOutput::~AudioOutput()
{
    // Without commit() the temporary file is deleted with its owner.
    writer.reset();
    temporary.reset();
    output_safety::forget (interruptTicket);
}

void AudioOutput::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples) || writeFailed)
        throw CliError ("writing " + shownPath (destination) + " failed (disk full?)");
}

void AudioOutput::commit()
{
    writer.reset(); // writes the header, then syncs and closes the file

    if (writeFailed)
        throw CliError ("writing " + shownPath (destination) + " failed (disk full?)");

    if (! temporary->overwriteTargetFileWithTemporary())
        throw CliError ("cannot move the finished file into place at " + shownPath (destination));

    output_safety::forget (interruptTicket);
    interruptTicket = -1;
}

void replaceFileWithData (const juce::File& destination, const void* data, size_t size)
{
    checkDestinationFolder (destination);
    juce::TemporaryFile temporary (destination);
    const int ticket = output_safety::registerUnfinished (temporary.getFile());
    bool failed = false;
    {
        CheckedFileStream stream (temporary.getFile(), failed);
        stream.write (data, size);
    }
    const bool written = ! failed && temporary.overwriteTargetFileWithTemporary();
    output_safety::forget (ticket);

    if (! written)
        throw CliError ("cannot write " + shownPath (destination));
}
