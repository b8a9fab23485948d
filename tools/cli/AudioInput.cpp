/*
 * Opens a sound file for reading by frames and refuses it where its declared and decoded contents
 * do not agree. The constructor tells the format from the first bytes, runs that format's
 * structure check on the raw descriptor, and then gives the descriptor to libsndfile and compares
 * the two accounts of rate, channels and length. What it settles lives in the Decoder, which the
 * accessors read and read() advances. Reading goes forward only, through one interleaved chunk
 * that refill() replaces once it is used up.
 */
#include "AudioInput.h"

#include "AudioHeaders.h"
#include "CliError.h"
#include "CompressedStreams.h"
#include "FileNames.h"
#include "InputFile.h"

#include <sndfile.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace
{
// Leaves the descriptor's own offset alone, as pread does, so looking at the file does not move
// where a later reader starts. A short read counts as failure.
bool readAt (int fd, juce::int64 offset, void* into, size_t size)
{
    return pread (fd, into, size, static_cast<off_t> (offset)) == static_cast<ssize_t> (size);
}

/** The formats moray-cli reads, as a file's first bytes tell them: only
    those reach libsndfile, whose readers of other formats it need not trust.
*/
enum class Kind
{
    none,
    container, ///< WAV, RF64, BW64, AIFF or AIFC
    flac,
    ogg,
    mpeg
};

// A file of fewer than 12 bytes fails the read and is Kind::none, even if it begins with a known
// id.
Kind kindOf (int fd)
{
    unsigned char start[12] {};
    if (! readAt (fd, 0, start, sizeof (start)))
        return Kind::none;

    // Compares only the id's own length, so an id must end within the 12 bytes: "WAVE" at 8 takes
    // bytes 8 to 11, the last ones.
    const auto is = [&start] (const char* id, int at = 0)
    { return std::memcmp (start + at, id, std::strlen (id)) == 0; };

    if (((is ("RIFF") || is ("RF64") || is ("BW64")) && is ("WAVE", 8))
        || (is ("FORM") && (is ("AIFF", 8) || is ("AIFC", 8))))
        return Kind::container;
    if (is ("fLaC"))
        return Kind::flac;
    if (is ("OggS"))
        return Kind::ogg;
    // An MPEG frame opens with eleven set bits: all of the first byte and the top three of the
    // second. 0xFB passes, as 0xFB & 0xE0 is 0xE0; 0xD8 does not, as it gives 0xC0.
    if (is ("ID3") || (start[0] == 0xFF && (start[1] & 0xE0) == 0xE0)) // a tag, or an MPEG audio frame
        return Kind::mpeg;
    return Kind::none;
}

const juce::String formatsRead = "WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3";
} // namespace

// Between calls chunkRead <= chunkFilled and position <= frames. The frames of the chunk from
// chunkRead on are decoded but not yet handed out.
struct AudioInput::Decoder
{
    static constexpr int chunkFrames = 8192;

    juce::String name;
    SNDFILE* file = nullptr;
    SF_INFO info {};
    // position counts the frames handed out, not those decoded. The two are equal whenever
    // refill() runs, because read() calls it only with the chunk used up.
    juce::int64 frames = 0, position = 0;
    std::vector<float> chunk;
    // Both count frames, not floats: a stereo chunk holds twice as many values.
    int chunkFilled = 0, chunkRead = 0;

    // Also runs when AudioInput's constructor throws, since the decoder member is complete by
    // then, so a refused file is closed too.
    ~Decoder()
    {
        if (file != nullptr)
            sf_close (file);
    }

    juce::String at (juce::int64 frame) const { return secondsOf (frame, info.samplerate); }

    /** The next chunk of frames; throws where the file breaks or ends early. */
    void refill()
    {
        // Never asks beyond the settled length, so a short count below means a missing frame.
        // 20000 frames are fetched as 8192, 8192 and 3616.
        const auto wanted = static_cast<sf_count_t> (juce::jmin<juce::int64> (chunkFrames, frames - position));
        const auto got = sf_readf_float (file, chunk.data(), wanted);

        // Tested before the count, since a decoding error may also return too few frames and would
        // then be reported as a file that ends early.
        if (sf_error (file) != SF_ERR_NO_ERROR)
            throw CliError (name + " is damaged: decoding fails at " + at (position) + " (" + sf_strerror (file) + ")");
        if (got < wanted)
            throw CliError (name + " ends at " + at (position + got) + ", before the " + at (frames)
                            + " it declares: the file is cut short or damaged");

        chunkFilled = static_cast<int> (got);
        chunkRead = 0;
    }

    /** Decodes the whole file once to count its frames, for a format that
        does not say how many it holds (MP3).
    */
    juce::int64 countFrames()
    {
        juce::int64 counted = 0;
        for (;;)
        {
            // Writes chunkFrames frames into chunk, which must already be sized for the channel
            // count.
            const auto got = sf_readf_float (file, chunk.data(), chunkFrames);
            if (sf_error (file) != SF_ERR_NO_ERROR)
                throw CliError (name + " is damaged: decoding fails at " + at (counted) + " (" + sf_strerror (file)
                                + ")");
            if (got <= 0)
                break;
            counted += got;
        }

        // Counting has left the decoder at the end of the file. Without this seek the first
        // refill() would get nothing.
        if (sf_seek (file, 0, SEEK_SET) != 0)
            throw CliError (name + ": cannot read it from its start again");
        return counted;
    }
};

AudioInput::AudioInput (const juce::File& source) : decoder (std::make_unique<Decoder>())
{
    auto& d = *decoder;
    d.name = shownPath (source);

    InputFile input (source, "IN");
    const auto kind = kindOf (input.descriptor());

    // What the decoders trust, checked first.
    std::optional<DeclaredAudio> declared;
    // Set only for FLAC, where the count from checkFlac takes precedence over libsndfile's.
    std::optional<juce::int64> flacFrames;
    if (kind == Kind::container)
        declared = checkAudioHeader (input.descriptor(), input.size(), d.name);
    else if (kind == Kind::flac)
        flacFrames = compressed_streams::checkFlac (input.descriptor(), d.name);
    else if (kind == Kind::mpeg)
        compressed_streams::checkMp3 (input.descriptor(), input.size(), d.name);
    else if (kind == Kind::ogg)
        compressed_streams::checkOgg (input.descriptor(), input.size(), d.name);

    // release() gives the descriptor up, and SF_TRUE has sf_close close it with the decoder. The
    // checks that need input therefore come before this line.
    if (kind != Kind::none)
        d.file = sf_open_fd (input.release(), SFM_READ, &d.info, SF_TRUE);

    // Null either because the kind was not recognised and nothing was opened, or because
    // libsndfile refused the file. The extension only picks the wording of the message.
    if (d.file == nullptr)
    {
        const auto extension = source.getFileExtension().toLowerCase();
        if (kind == Kind::flac)
            throw CliError (
                d.name + " is a FLAC file of an encoding moray-cli does not read (it reads 8, 16 and 24-bit FLAC)");
        if (juce::StringArray { ".wav", ".wave", ".rf64", ".aif", ".aiff", ".aifc", ".flac", ".ogg", ".oga", ".opus",
                                ".mp3" }
                .contains (extension))
            throw CliError (d.name + " is not a readable " + extension.substring (1).toUpperCase()
                            + " file (damaged, or an encoding moray-cli does not read)");
        throw CliError (d.name + " is not a " + formatsRead + " file, the formats moray-cli reads");
    }

    const auto major = d.info.format & SF_FORMAT_TYPEMASK;

    // Opus is coded at 48 kHz whatever rate its header notes as the
    // source's (informative, and 0 where unknown): it is decoded at 48 kHz,
    // not at that rate.
    if ((d.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS)
    {
        // The info is fetched again because the rate set here changes what sf_open_fd filled in.
        // The two commands signal success differently, one with SF_TRUE and the other with 0.
        int opusRate = 48000;
        if (sf_command (d.file, SFC_SET_ORIGINAL_SAMPLERATE, &opusRate, sizeof (opusRate)) != SF_TRUE
            || sf_command (d.file, SFC_GET_CURRENT_SF_INFO, &d.info, sizeof (d.info)) != 0)
            throw CliError (d.name + " is an Opus file that cannot be decoded at 48 kHz");
    }

    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64 && major != SF_FORMAT_AIFF
        && major != SF_FORMAT_FLAC && major != SF_FORMAT_OGG && major != SF_FORMAT_MPEG)
        throw CliError (d.name + " is not a " + formatsRead + " file, the formats moray-cli reads");

    if (d.info.channels < 1 || d.info.channels > 2)
        throw CliError (d.name + " has " + juce::String (d.info.channels) + " channels; Moray takes mono or stereo");

    // Comes before the checks below that put a time in their message, which is worked out from
    // this rate.
    if (! (d.info.samplerate >= lowestSampleRate && d.info.samplerate <= highestSampleRate))
        throw CliError (d.name + " has a sample rate of " + juce::String (d.info.samplerate) + " Hz; moray-cli reads "
                        + juce::String (lowestSampleRate, 0) + " to " + juce::String (highestSampleRate, 0) + " Hz");

    if (declared
        && (! juce::exactlyEqual (declared->sampleRate, static_cast<double> (d.info.samplerate))
            || declared->channels != d.info.channels))
        throw CliError (d.name + " is damaged: its header and its decoder disagree on what it holds");

    // Needs the channel count and must precede countFrames(), which decodes into it. Stereo takes
    // 8192 * 2 = 16384 floats.
    d.chunk.resize (static_cast<size_t> (Decoder::chunkFrames * d.info.channels));
    // The checked FLAC count comes first, then libsndfile's count where it has one. MP3, and a
    // stream of unknown length (SF_COUNT_MAX), are decoded through once to be counted.
    d.frames = flacFrames                                                 ? *flacFrames
               : major != SF_FORMAT_MPEG && d.info.frames != SF_COUNT_MAX ? static_cast<juce::int64> (d.info.frames)
                                                                          : d.countFrames();

    // A declared count of -1 means the header gives none, so there is nothing to compare.
    if (declared && declared->frames >= 0 && declared->frames != d.frames)
        throw CliError (d.name + " is damaged: its header declares " + d.at (declared->frames) + ", its decoder finds "
                        + d.at (d.frames));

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

// Successive calls continue where the last one stopped. If it throws, the buffer may already hold
// some of the frames asked for.
void AudioInput::read (juce::AudioBuffer<float>& buffer, int numSamples)
{
    auto& d = *decoder;
    const int channels = d.info.channels;
    jassert (buffer.getNumChannels() >= channels && buffer.getNumSamples() >= numSamples);

    // A request may span chunks: 10000 frames from the start of a long file take 8192 from the
    // first chunk and 1808 from the second, leaving 6384 there for the next call.
    for (int done = 0; done < numSamples;)
    {
        if (d.chunkRead == d.chunkFilled)
        {
            // Asking past the end is an error, not silence, so a caller must keep its requests
            // within length().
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

            // One test per sample: NaN fails every comparison.
            for (int i = 0; i < n; ++i)
            {
                // An infinity fails this test as well; it is not a NaN, so it is reported as a
                // sample beyond the limit.
                if (std::abs (out[i]) <= maximumMagnitude)
                    continue;
                if (std::isnan (out[i]))
                    throw CliError (d.name + " is damaged: a sample at " + d.at (d.position + i) + " is not a number");
                throw CliError (d.name + " is damaged: a sample of " + juce::String (static_cast<double> (out[i]))
                                + " at " + d.at (d.position + i)
                                + ", beyond the +60 dBFS (1000) that any recording stays within");
            }
        }

        // Advanced only after every channel is copied, so position + i above is the frame's place
        // in the file for each channel.
        d.chunkRead += n;
        d.position += n;
        done += n;
    }
}
