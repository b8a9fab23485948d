#include "AudioInput.h"

#include "CliError.h"
#include "FileNames.h"
#include "InputFile.h"

#include "dsp/SampleGuard.h"

#include <sndfile.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace
{
/** The audio a WAV, RF64 or AIFF header says follows it. */
struct Declared
{
    juce::int64 frames = -1; ///< -1 where the header does not say in frames
    juce::int64 dataStart = 0, dataBytes = -1;
    bool soundChunk = true; ///< false: an AIFF without its SSND chunk
};

juce::uint32 littleEndian32 (const unsigned char* p)
{
    return static_cast<juce::uint32> (p[0]) | static_cast<juce::uint32> (p[1]) << 8
           | static_cast<juce::uint32> (p[2]) << 16 | static_cast<juce::uint32> (p[3]) << 24;
}

juce::uint32 bigEndian32 (const unsigned char* p)
{
    return static_cast<juce::uint32> (p[3]) | static_cast<juce::uint32> (p[2]) << 8
           | static_cast<juce::uint32> (p[1]) << 16 | static_cast<juce::uint32> (p[0]) << 24;
}

juce::uint64 littleEndian64 (const unsigned char* p)
{
    return static_cast<juce::uint64> (littleEndian32 (p)) | static_cast<juce::uint64> (littleEndian32 (p + 4)) << 32;
}

bool readAt (int fd, juce::int64 offset, void* into, size_t size)
{
    auto* bytes = static_cast<char*> (into);
    while (size > 0)
    {
        const auto got = pread (fd, bytes, size, static_cast<off_t> (offset));
        if (got <= 0)
            return false;
        bytes += got;
        offset += got;
        size -= static_cast<size_t> (got);
    }
    return true;
}

/** What the chunks of a RIFF (WAV), RF64 or BW64 file declare of its audio.
    A data size of 0 or 0xFFFFFFFF in a plain RIFF is a stream's mark for an
    unknown length: the audio runs to the end of the file.
*/
std::optional<Declared> declaredInRiff (int fd, juce::int64 fileSize, bool wide)
{
    Declared declared;
    juce::uint64 wideDataSize = 0;
    int blockAlign = 0, formatTag = 0;
    juce::int64 position = 12;

    for (int chunk = 0; chunk < 4096 && position + 8 <= fileSize; ++chunk)
    {
        unsigned char header[8];
        if (! readAt (fd, position, header, sizeof (header)))
            break;

        const auto size = littleEndian32 (header + 4);

        if (std::memcmp (header, "ds64", 4) == 0 && wide)
        {
            unsigned char ds64[16];
            if (readAt (fd, position + 8, ds64, sizeof (ds64)))
                wideDataSize = littleEndian64 (ds64 + 8);
        }
        else if (std::memcmp (header, "fmt ", 4) == 0)
        {
            unsigned char format[14];
            if (readAt (fd, position + 8, format, sizeof (format)))
            {
                formatTag = format[0] | format[1] << 8;
                blockAlign = format[12] | format[13] << 8;
            }
        }
        else if (std::memcmp (header, "data", 4) == 0)
        {
            if (! wide && (size == 0 || size == 0xFFFFFFFFu))
                return std::nullopt;

            declared.dataStart = position + 8;
            declared.dataBytes = wide && size == 0xFFFFFFFFu ? static_cast<juce::int64> (
                                     juce::jmin<juce::uint64> (wideDataSize, std::numeric_limits<juce::int64>::max()))
                                                             : static_cast<juce::int64> (size);

            // Integer or float samples (plain, or WAVE_FORMAT_EXTENSIBLE): whole frames.
            const bool linear = formatTag == 1 || formatTag == 3 || formatTag == 0xFFFE;
            if (linear && blockAlign > 0)
                declared.frames = declared.dataBytes / blockAlign;
            return declared;
        }

        position += 8 + static_cast<juce::int64> (size) + (size & 1);
    }

    return std::nullopt;
}

/** What the chunks of an AIFF or AIFC file declare: COMM's frame count, and
    whether the sound data (SSND) is there at all.
*/
std::optional<Declared> declaredInAiff (int fd, juce::int64 fileSize)
{
    std::optional<Declared> declared;
    bool sound = false;
    juce::int64 position = 12;

    for (int chunk = 0; chunk < 4096 && position + 8 <= fileSize; ++chunk)
    {
        unsigned char header[8];
        if (! readAt (fd, position, header, sizeof (header)))
            break;

        const auto size = bigEndian32 (header + 4);

        if (std::memcmp (header, "COMM", 4) == 0)
        {
            unsigned char common[6];
            if (readAt (fd, position + 8, common, sizeof (common)))
            {
                declared = Declared();
                declared->frames = static_cast<juce::int64> (bigEndian32 (common + 2));
            }
        }
        else if (std::memcmp (header, "SSND", 4) == 0)
        {
            sound = true;
        }

        position += 8 + static_cast<juce::int64> (size) + (size & 1);
    }

    if (declared)
        declared->soundChunk = sound;
    return declared;
}

std::optional<Declared> declaredLength (int fd, juce::int64 fileSize)
{
    unsigned char start[12];
    if (fileSize < 12 || ! readAt (fd, 0, start, sizeof (start)))
        return std::nullopt;

    const auto is = [&start] (const char* id, int at = 0) { return std::memcmp (start + at, id, 4) == 0; };

    if ((is ("RIFF") || is ("RF64") || is ("BW64")) && is ("WAVE", 8))
        return declaredInRiff (fd, fileSize, ! is ("RIFF"));
    if (is ("FORM") && (is ("AIFF", 8) || is ("AIFC", 8)))
        return declaredInAiff (fd, fileSize);
    return std::nullopt;
}

/** Whether the file starts as one of the formats moray-cli reads: only those
    reach libsndfile, whose readers of other formats it need not trust.
*/
bool startsAsAFormatRead (int fd)
{
    unsigned char start[12] {};
    if (! readAt (fd, 0, start, sizeof (start)))
        return false;

    const auto is = [&start] (const char* id, int at = 0)
    { return std::memcmp (start + at, id, std::strlen (id)) == 0; };

    return ((is ("RIFF") || is ("RF64") || is ("BW64")) && is ("WAVE", 8))
           || (is ("FORM") && (is ("AIFF", 8) || is ("AIFC", 8))) || is ("fLaC") || is ("OggS") || is ("ID3")
           || (start[0] == 0xFF && (start[1] & 0xE0) == 0xE0); // an MPEG audio frame
}

juce::String seconds (juce::int64 frames, double rate)
{
    return juce::String (static_cast<double> (frames) / rate, 1) + " s";
}

const juce::String formatsRead = "WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3";
} // namespace

struct AudioInput::Decoder
{
    static constexpr int chunkFrames = 8192;

    juce::String name;
    SNDFILE* file = nullptr;
    SF_INFO info {};
    juce::int64 frames = 0, position = 0;
    std::vector<float> chunk;
    int chunkFilled = 0, chunkRead = 0;
    bool isFlac = false;
    size_t logChecked = 0;

    ~Decoder()
    {
        if (file != nullptr)
            sf_close (file);
    }

    juce::String at (juce::int64 frame) const { return seconds (frame, info.samplerate); }

    /** libsndfile reports the FLAC decoder's errors (a frame failing its
        check, lost sync) only in its log; the rest of the decode goes on.
    */
    bool decoderComplained()
    {
        if (! isFlac)
            return false;

        std::array<char, 16384> log {};
        sf_command (file, SFC_GET_LOG_INFO, log.data(), static_cast<int> (log.size()));
        const std::string text (log.data());
        const auto complaint = text.find ("ERROR :", logChecked);
        logChecked = text.size();
        return complaint != std::string::npos;
    }

    /** The next chunk of frames; throws where the file breaks or ends early. */
    void refill()
    {
        const auto wanted = static_cast<sf_count_t> (juce::jmin<juce::int64> (chunkFrames, frames - position));
        const auto got = sf_readf_float (file, chunk.data(), wanted);

        if (sf_error (file) != SF_ERR_NO_ERROR)
            throw CliError (name + " is damaged: decoding fails at " + at (position) + " (" + sf_strerror (file) + ")");
        if (decoderComplained())
            throw CliError (name + " is damaged: its FLAC frames fail their checks before " + at (position + got));
        if (got < wanted)
            throw CliError (name + " ends at " + at (position + got) + ", before the " + at (frames)
                            + " it declares: the file is cut short or damaged");

        chunkFilled = static_cast<int> (got);
        chunkRead = 0;
    }

    /** Decodes the whole file once to count its frames, for formats that do
        not say how many they hold (MP3, a FLAC written as a stream).
    */
    juce::int64 countFrames()
    {
        juce::int64 counted = 0;
        for (;;)
        {
            const auto got = sf_readf_float (file, chunk.data(), chunkFrames);
            if (sf_error (file) != SF_ERR_NO_ERROR)
                throw CliError (name + " is damaged: decoding fails at " + at (counted) + " (" + sf_strerror (file)
                                + ")");
            if (decoderComplained())
                throw CliError (name + " is damaged: its FLAC frames fail their checks before " + at (counted + got));
            if (got <= 0)
                break;
            counted += got;
        }

        if (sf_seek (file, 0, SEEK_SET) != 0)
            throw CliError (name + ": cannot read it from its start again");
        logChecked = 0;
        decoderComplained(); // what the first pass logged is known
        return counted;
    }
};

AudioInput::AudioInput (const juce::File& source) : decoder (std::make_unique<Decoder>())
{
    auto& d = *decoder;
    d.name = shownPath (source);

    InputFile input (source, "IN");
    const auto declared = declaredLength (input.descriptor(), input.size());

    if (declared && ! declared->soundChunk)
        throw CliError (d.name + " holds no sound data: its header declares audio the file does not have");

    if (startsAsAFormatRead (input.descriptor()))
        d.file = sf_open_fd (input.release(), SFM_READ, &d.info, SF_TRUE);

    if (d.file == nullptr)
    {
        const auto extension = source.getFileExtension().toLowerCase();
        if (juce::StringArray { ".wav", ".wave", ".rf64", ".aif", ".aiff", ".aifc", ".flac", ".ogg", ".oga", ".opus",
                                ".mp3" }
                .contains (extension))
            throw CliError (d.name + " is not a readable " + extension.substring (1).toUpperCase()
                            + " file (damaged, or an encoding moray-cli does not read)");
        throw CliError (d.name + " is not a " + formatsRead + " file, the formats moray-cli reads");
    }

    const auto major = d.info.format & SF_FORMAT_TYPEMASK;

    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64 && major != SF_FORMAT_AIFF
        && major != SF_FORMAT_FLAC && major != SF_FORMAT_OGG && major != SF_FORMAT_MPEG)
        throw CliError (d.name + " is not a " + formatsRead + " file, the formats moray-cli reads");

    if (d.info.channels < 1 || d.info.channels > 2)
        throw CliError (d.name + " has " + juce::String (d.info.channels) + " channels; Moray takes mono or stereo");

    if (d.info.samplerate <= 0)
        throw CliError (d.name + " has no valid sample rate");

    d.isFlac = major == SF_FORMAT_FLAC;
    d.chunk.resize (static_cast<size_t> (Decoder::chunkFrames * d.info.channels));
    d.decoderComplained(); // the header's own notes are not complaints
    const bool lengthKnown = major != SF_FORMAT_MPEG && d.info.frames != SF_COUNT_MAX;
    d.frames = lengthKnown ? static_cast<juce::int64> (d.info.frames) : d.countFrames();

    if (declared && declared->frames > d.frames)
        throw CliError (d.name + " ends at " + d.at (d.frames) + ", before the " + d.at (declared->frames)
                        + " its header declares: the file is cut short or its header is wrong");
    if (declared && declared->frames < 0 && declared->dataBytes > input.size() - declared->dataStart)
        throw CliError (d.name + " is cut short: its header declares more audio than the file holds");

    if (d.frames <= 0)
        throw CliError (d.name + " holds no audio");
}

AudioInput::~AudioInput() = default;

double AudioInput::sampleRate() const noexcept
{
    return decoder->info.samplerate;
}

int AudioInput::numChannels() const noexcept
{
    return decoder->info.channels;
}

juce::int64 AudioInput::length() const noexcept
{
    return decoder->frames;
}

bool AudioInput::holdsMoreThan24Bits() const noexcept
{
    const auto subtype = decoder->info.format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE || subtype == SF_FORMAT_PCM_32;
}

void AudioInput::read (juce::AudioBuffer<float>& buffer, int numSamples)
{
    auto& d = *decoder;
    const int channels = d.info.channels;
    jassert (buffer.getNumChannels() >= channels && buffer.getNumSamples() >= numSamples);

    for (int done = 0; done < numSamples;)
    {
        if (d.chunkRead == d.chunkFilled)
        {
            if (d.position >= d.frames)
                throw CliError (d.name + " has no more audio after " + d.at (d.frames));
            d.refill();
        }

        const int n = juce::jmin (numSamples - done, d.chunkFilled - d.chunkRead);
        const auto* interleaved = d.chunk.data() + static_cast<size_t> (d.chunkRead * channels);

        for (int c = 0; c < channels; ++c)
        {
            auto* out = buffer.getWritePointer (c, done);
            for (int i = 0; i < n; ++i)
                out[i] = interleaved[i * channels + c];

            float peak = 0.0f;
            silenceNonFiniteSamples (out, n, peak);

            if (peak > maximumMagnitude)
                for (int i = 0; i < n; ++i)
                    if (std::abs (out[i]) > maximumMagnitude)
                        throw CliError (d.name + " is damaged: a sample of "
                                        + juce::String (static_cast<double> (out[i])) + " at " + d.at (d.position + i)
                                        + ", beyond the +60 dBFS (1000) that any recording stays within");
        }

        d.chunkRead += n;
        d.position += n;
        done += n;
    }
}
