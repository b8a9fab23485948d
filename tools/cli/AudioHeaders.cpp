/*
 * Checks the structure of WAV and AIFF containers and reports the sample rate, channels and frame
 * count they declare. checkAudioHeader looks at the first twelve bytes and hands the file to
 * checkRiff or checkAiff, or returns nothing for other data. Both walk the chunks from byte 12 to
 * the declared end, comparing sizes with the container and with the real file size. Bytes does the
 * reading, and Answer turns a mismatch into a CliError that names the file. The samples themselves
 * are not read.
 */
#include "AudioHeaders.h"

#include "CliError.h"

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace
{
// Built byte by byte, so the result depends neither on the host's byte order nor on alignment: 44
// AC gives 0xAC44, or 44100.
juce::uint32 le16 (const unsigned char* p)
{
    return static_cast<juce::uint32> (p[0]) | static_cast<juce::uint32> (p[1]) << 8;
}

juce::uint32 le32 (const unsigned char* p)
{
    return le16 (p) | le16 (p + 2) << 16;
}

juce::uint64 le64 (const unsigned char* p)
{
    // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    return static_cast<juce::uint64> (le32 (p)) | static_cast<juce::uint64> (le32 (p + 4)) << 32;
}

juce::uint32 be16 (const unsigned char* p)
{
    return static_cast<juce::uint32> (p[1]) | static_cast<juce::uint32> (p[0]) << 8;
}

juce::uint32 be32 (const unsigned char* p)
{
    return be16 (p + 2) | be16 (p) << 16;
}

/** AIFF's sample rate: an IEEE 754 80-bit extended number, big-endian. NaN
    for an infinity or a NaN.
*/
double extended80 (const unsigned char* p)
{
    // The top bit is the sign, so it is masked off the 15-bit exponent.
    const int exponent = static_cast<int> (be16 (p) & 0x7FFF);
    const auto mantissa = static_cast<juce::uint64> (be32 (p + 2)) << 32 | be32 (p + 6);

    if (exponent == 0x7FFF)
        return std::nan ("");

    // The mantissa's leading 1 is stored, as bit 63, hence the further 63. For 44100 the exponent
    // is 0x400E (16398) and the mantissa 0xAC44 shifted up 48 bits: 16398 - 16383 - 63 = -48
    // brings it back to 44100.
    const auto magnitude = std::ldexp (static_cast<double> (mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) != 0 ? -magnitude : magnitude;
}

bool isChunkId (const unsigned char* id)
{
    // Printable ASCII, space included, as in "fmt ". Other bytes mean the walk has not landed on a
    // chunk header.
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E)
            return false;
    return true;
}

juce::String chunkName (const unsigned char* id)
{
    // The id has no terminating zero, so its length is given; "fmt " shows as "fmt" in messages.
    return juce::String (reinterpret_cast<const char*> (id), 4).trimEnd();
}

/** The file's bytes, read where they are asked for. */
struct Bytes
{
    int fd;
    juce::int64 size;

    bool read (juce::int64 offset, void* into, size_t count) const
    {
        auto* out = static_cast<char*> (into);
        while (count > 0)
        {
            // pread takes its own offset and leaves the descriptor's position alone. It may return
            // fewer bytes than asked for, so the loop goes on from there. End of file and an error
            // both give false, perhaps with part of the buffer filled.
            const auto got = pread (fd, out, count, static_cast<off_t> (offset));
            if (got <= 0)
                return false;
            out += got;
            offset += got;
            count -= static_cast<size_t> (got);
        }
        return true;
    }
};

/** Throws the answer for a file whose header is wrong. */
struct Answer
{
    // A reference, so the name must outlive the Answer.
    const juce::String& name;

    [[noreturn]] void damaged (const juce::String& what) const { throw CliError (name + " is damaged: " + what); }

    [[noreturn]] void cutShort (juce::int64 framesThere, juce::int64 framesDeclared, double rate) const
    {
        throw CliError (name + " ends at " + secondsOf (framesThere, rate) + ", before the "
                        + secondsOf (framesDeclared, rate)
                        + " its header declares: the file is cut short or its header is wrong");
    }

    [[noreturn]] void cutShort() const
    {
        throw CliError (name + " is cut short: its header declares more than the file holds");
    }

    void checkRate (double rate) const
    {
        // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
        if (! (rate >= lowestSampleRate && rate <= highestSampleRate))
            throw CliError (name + " declares a sample rate of " + juce::String (rate) + " Hz; moray-cli reads "
                            + juce::String (lowestSampleRate, 0) + " to " + juce::String (highestSampleRate, 0)
                            + " Hz");
        // This matters for AIFF, whose extended format can hold fractions; a WAV's rate is an
        // integer already.
        if (! juce::exactlyEqual (rate, std::round (rate)))
            damaged ("its sample rate, " + juce::String (rate) + " Hz, is not a whole number of hertz");
    }

    void checkChannels (int channels) const
    {
        // Besides zero this catches a negative count from AIFF's signed field. It also keeps the
        // frame widths computed from the channels above zero.
        if (channels <= 0)
            damaged ("its header declares no channels");
    }
};

/** The eight bytes of the chunk header at `position`, inside the container
    that ends at `end`, or the answer why there is none. */
void readChunkHeader (const Bytes& file, juce::int64 position, juce::int64 end, unsigned char (&header)[8],
                      const Answer& answer)
{
    // The order picks the message: a header past the real end of the file means a cut file, one
    // past the container's declared end a damaged one.
    if (position + 8 > file.size)
        answer.cutShort();
    if (position + 8 > end || ! file.read (position, header, sizeof (header)) || ! isChunkId (header))
        answer.damaged ("no chunk starts where one must, at byte " + juce::String (position));
}

/** A WAV's format chunk, as far as moray-cli needs it. */
struct WaveFormat
{
    int tag = 0, channels = 0, blockAlign = 0;
    double rate = 0.0;
    bool linear = false; ///< integer, float, A-law or µ-law samples, whose frames are blockAlign bytes
};

WaveFormat readWaveFormat (const Bytes& file, juce::int64 at, juce::uint32 size, const Answer& answer)
{
    // Takes at most 40 bytes of the chunk; after a plain 16-byte one the extension fields stay
    // zero.
    unsigned char f[40] {};
    if (size < 16 || ! file.read (at, f, std::min<size_t> (size, sizeof (f))))
        answer.damaged ("its format chunk is cut short");

    WaveFormat format;
    format.tag = static_cast<int> (le16 (f));
    format.channels = static_cast<int> (le16 (f + 2));
    format.rate = le32 (f + 4);
    format.blockAlign = static_cast<int> (le16 (f + 12));
    const auto bits = static_cast<int> (le16 (f + 14));
    auto kind = format.tag;
    // Rounds up to whole bytes: 12-bit samples take 2.
    auto containerBytes = (bits + 7) / 8;

    answer.checkChannels (format.channels);
    answer.checkRate (format.rate);

    if (format.tag == 0xFFFE)
    {
        if (size < 40)
            answer.damaged ("its extensible format chunk is cut short");

        const auto extension = le16 (f + 16);
        // size is at least 40 here, so size - 18 cannot wrap. The 22 bytes hold the valid bits,
        // the channel mask and the sub-format id.
        if (extension < 22 || 18 + extension > size)
            answer.damaged ("its extensible format chunk declares " + juce::String (extension)
                            + " bytes of extension in " + juce::String (size - 18));

        const auto validBits = static_cast<int> (le16 (f + 18));
        // The sub-format id starts with the real format tag, which replaces 0xFFFE.
        kind = static_cast<int> (le16 (f + 24));
        // 24 valid bits in a 32-bit container pass. The container, not the valid bits, sets the
        // frame width.
        if (bits % 8 != 0 || validBits == 0 || validBits > bits)
            answer.damaged ("it declares " + juce::String (validBits) + "-bit samples in " + juce::String (bits)
                            + "-bit containers");
        containerBytes = bits / 8;
    }

    // A-law and µ-law (6, 7) are 8-bit codes, one a sample.
    const bool companded = kind == 6 || kind == 7;
    format.linear = kind == 1 || kind == 3 || companded;
    // Other encodings leave before the width checks, with their rate and channels already checked;
    // checkRiff then compares their sound in bytes, not frames.
    if (! format.linear)
        return format;

    if (companded && bits != 8)
        answer.damaged ("it declares " + juce::String (bits) + "-bit " + (kind == 6 ? "A-law" : "µ-law")
                        + " samples, which are 8 bits");
    if (bits <= 0 || bits > 64)
        answer.damaged ("it declares " + juce::String (bits) + "-bit samples");
    // Two channels of 24 bits must give 2 * 3 = 6. Passing this also proves blockAlign nonzero,
    // and checkRiff divides by it.
    if (format.blockAlign != format.channels * containerBytes)
        answer.damaged ("its frames are declared " + juce::String (format.blockAlign) + " bytes wide, where "
                        + juce::String (format.channels) + " channel(s) of " + juce::String (bits)
                        + "-bit samples take " + juce::String (format.channels * containerBytes));
    return format;
}

DeclaredAudio checkRiff (const Bytes& file, const Answer& answer, bool wide)
{
    unsigned char head[12];
    file.read (0, head, sizeof (head));
    const auto riffSize = le32 (head + 4);

    juce::int64 position = 12;
    // The declared size leaves out the id and the size field themselves, hence the 8. The sum is
    // made in 64 bits, as it could wrap in 32.
    juce::int64 end = 8 + static_cast<juce::int64> (riffSize);
    juce::uint64 wideDataSize = 0;
    bool haveWideSizes = false;

    // RF64 and BW64 give their sizes in a ds64 chunk, first after the header.
    if (wide)
    {
        unsigned char ds64[8 + 16];
        // These 24 bytes are the chunk header, the container's size at 8 and the sound's size at
        // 16.
        if (! file.read (12, ds64, sizeof (ds64)) || std::memcmp (ds64, "ds64", 4) != 0 || le32 (ds64 + 4) < 16)
            answer.damaged ("its ds64 chunk, which holds its sizes, is missing or cut short");

        haveWideSizes = true;
        wideDataSize = le64 (ds64 + 16);
        // The 64-bit size counts when the 32-bit field is all ones. The cap at 2^62 keeps the
        // value positive once signed and leaves room for later sums.
        if (riffSize == 0xFFFFFFFFu)
            end = static_cast<juce::int64> (std::min<juce::uint64> (8 + le64 (ds64 + 8), 1ull << 62));
        // The container must reach past its own ds64: 12 bytes of file header, 8 of chunk header
        // and the chunk's body.
        if (end < 12 + 8 + static_cast<juce::int64> (le32 (ds64 + 4)))
            answer.damaged ("its ds64 chunk declares a size of " + juce::String (end - 8)
                            + " bytes, too few for the chunks it holds");
    }

    // A stream's writer, not knowing the length, marks it unknown: the file
    // then runs to its end.
    const bool streamed = ! wide && (riffSize == 0 || riffSize == 0xFFFFFFFFu);
    if (streamed)
        end = file.size;

    std::optional<WaveFormat> format;
    DeclaredAudio declared;
    bool sound = false;

    // position stands at a chunk header on each pass and grows by at least 8, so the loop ends
    // even on empty chunks.
    while (position < end)
    {
        unsigned char header[8];
        readChunkHeader (file, position, end, header, answer);

        const auto size = le32 (header + 4);
        const auto body = position + 8;

        if (std::memcmp (header, "fmt ", 4) == 0)
        {
            if (format)
                answer.damaged ("it holds two format chunks");
            format = readWaveFormat (file, body, size, answer);
        }
        else if (std::memcmp (header, "data", 4) == 0)
        {
            if (sound)
                answer.damaged ("it holds two sound chunks");
            // The format must be known by now, because the checks below use its blockAlign and
            // rate.
            if (! format)
                answer.damaged ("its sound comes before its format");
            sound = true;

            // A size of zero means unknown in a streamed file; elsewhere it is an empty sound
            // chunk.
            const bool unknownLength = size == 0xFFFFFFFFu || (size == 0 && streamed);
            juce::int64 bytes = size;
            if (wide && size == 0xFFFFFFFFu && haveWideSizes)
                bytes = static_cast<juce::int64> (std::min<juce::uint64> (wideDataSize, 1ull << 62));
            else if (unknownLength)
                bytes = end - body;

            declared.sampleRate = format->rate;
            declared.channels = format->channels;

            if (format->linear && bytes % format->blockAlign != 0)
                answer.damaged ("its sound ends inside a frame");
            // With 4-byte frames at 44100 Hz, a chunk that declares 1764000 bytes (10.0 s) but has
            // 882000 in the file is reported as ending at 5.0 s.
            if (format->linear && body + bytes > file.size)
                answer.cutShort ((file.size - body) / format->blockAlign, bytes / format->blockAlign, format->rate);
            if (body + bytes > file.size)
                answer.cutShort();
            if (body + bytes > end)
                answer.damaged ("its sound runs past the end its header declares");

            // A length worked out from the container's end was not declared, so frames keeps its
            // default then, as it does for encodings that are not linear.
            if (format->linear && ! (unknownLength && ! wide))
                declared.frames = bytes / format->blockAlign;

            // Chunks start at even offsets: a 5-byte body is followed by a pad byte that its size
            // leaves out.
            position = body + bytes + (bytes & 1);
            continue;
        }

        if (body + size > file.size)
            answer.cutShort();
        if (body + size > end)
            answer.damaged ("its " + chunkName (header) + " chunk runs past the end its header declares");

        position = body + size + (size & 1);
    }

    if (! format)
        answer.damaged ("it has no format chunk");
    if (! sound)
        throw CliError (answer.name + " holds no sound data: its header declares audio the file does not have");

    // An odd last chunk's pad byte may be in the file or only in the size.
    if (file.size > std::max (end, position))
        answer.damaged ("it holds " + juce::String (file.size - std::max (end, position))
                        + " bytes after the end its header declares");
    return declared;
}

/** How an AIFC encoding lays out its sound: blocks of `frames` frames,
    each `bytes` bytes a channel (0: a sample's bits in whole bytes).
*/
struct AifcLayout
{
    int frames = 1, bytes = 0;
};

/** The layout of the encodings moray-cli reads, or nothing for another. */
std::optional<AifcLayout> aifcLayout (const unsigned char* compression)
{
    const auto is = [compression] (const char* id) { return std::memcmp (compression, id, 4) == 0; };

    // bytes stays 0 here, so the width comes from COMM's bits: 24 gives 3.
    if (is ("NONE") || is ("twos") || is ("sowt") || is ("raw ") || is ("in24") || is ("in32"))
        return AifcLayout {};
    if (is ("fl32") || is ("FL32"))
        return AifcLayout { 1, 4 };
    if (is ("fl64") || is ("FL64"))
        return AifcLayout { 1, 8 };
    if (is ("ulaw") || is ("ULAW") || is ("alaw") || is ("ALAW"))
        return AifcLayout { 1, 1 };
    // A block of many frames, so its byte count cannot be turned into an exact frame count.
    if (is ("ima4"))
        return AifcLayout { 64, 34 }; // IMA ADPCM: 64 samples in a 34-byte packet
    return std::nullopt;
}

DeclaredAudio checkAiff (const Bytes& file, const Answer& answer, bool compressedKind)
{
    unsigned char head[12];
    file.read (0, head, sizeof (head));
    const auto end = 8 + static_cast<juce::int64> (be32 (head + 4));

    // A soundBytes of -1 marks that no SSND chunk has been met, as distinct from an empty one.
    juce::int64 position = 12, soundStart = 0, soundBytes = -1;
    bool common = false;
    int channels = 0, bits = 0;
    juce::int64 frames = 0;
    double rate = 0.0;
    // Plain AIFF names no encoding and keeps this default. In an AIFC the COMM chunk replaces it,
    // with nothing for an encoding aifcLayout does not list.
    std::optional<AifcLayout> layout = AifcLayout {};
    // One block across all channels: 24-bit stereo gives 2 * 3 = 6 bytes, stereo ima4 2 * 34 = 68.
    // layout must hold a value when this is called.
    const auto blockBytes = [&] { return channels * (layout->bytes > 0 ? layout->bytes : (bits + 7) / 8); };

    while (position < end)
    {
        unsigned char header[8];
        readChunkHeader (file, position, end, header, answer);

        const auto size = be32 (header + 4);
        const auto body = position + 8;

        if (std::memcmp (header, "COMM", 4) == 0)
        {
            unsigned char c[22] {};
            if (common)
                answer.damaged ("it holds two COMM chunks");
            // An AIFC needs four bytes more, for the encoding's id at offset 18.
            if (size < (compressedKind ? 22u : 18u) || ! file.read (body, c, compressedKind ? 22 : 18))
                answer.damaged ("its COMM chunk is cut short");

            common = true;
            // Read as signed, so a count of 0x8000 or more turns negative and checkChannels
            // refuses it.
            channels = static_cast<juce::int16> (be16 (c));
            frames = be32 (c + 2);
            bits = static_cast<int> (be16 (c + 6));
            rate = extended80 (c + 8);
            if (compressedKind)
                layout = aifcLayout (c + 18);

            answer.checkChannels (channels);
            answer.checkRate (rate);
        }
        else if (std::memcmp (header, "SSND", 4) == 0)
        {
            unsigned char s[8];
            if (soundBytes >= 0)
                answer.damaged ("it holds two SSND chunks");
            // size < 8 is asked first, because size - 8 is unsigned and would wrap.
            if (size < 8 || ! file.read (body, s, sizeof (s)) || be32 (s) > size - 8)
                answer.damaged ("its SSND chunk is cut short");

            // The chunk's first field is an offset to the first frame; those skipped bytes and the
            // two 4-byte fields are not counted as sound.
            soundStart = body + 8 + be32 (s);
            soundBytes = size - 8 - be32 (s);

            // Cut within the sound: how much of it there is, against COMM's count.
            if (body + size > file.size)
            {
                // SSND may come before COMM. Channels and bits are then still 0, so bytes is 0 and
                // no length can be given.
                const auto bytes = layout ? blockBytes() : 0;
                const auto framesThere = bytes > 0 ? (file.size - soundStart) / bytes * layout->frames : 0;
                if (common && bytes > 0 && framesThere < frames)
                    answer.cutShort (framesThere, frames, rate);
                answer.damaged ("its SSND chunk runs past the end of the file");
            }
        }

        if (body + size > file.size)
            answer.cutShort();
        if (body + size > end)
            answer.damaged ("its " + chunkName (header) + " chunk runs past the end its header declares");

        position = body + size + (size & 1);
    }

    if (! common)
        answer.damaged ("it has no COMM chunk, which says what its sound is");
    // A file that declares no frames may leave out its SSND chunk.
    if (frames > 0 && soundBytes < 0)
        throw CliError (answer.name + " holds no sound data: its header declares audio the file does not have");
    if (file.size > std::max (end, position))
        answer.damaged ("it holds " + juce::String (file.size - std::max (end, position))
                        + " bytes after the end its header declares");

    // The frame count stays -1 unless the size check below confirms it.
    DeclaredAudio declared { rate, channels, -1 };

    if (layout && bits > 0 && bits <= 64)
    {
        // For mono ima4 at 34 bytes a packet, a COMM count of 100 frames takes (100 + 63) / 64 = 2
        // packets, or 68 bytes. Sound of 100 * 34 = 3400 bytes shows instead that COMM counted
        // packets.
        const auto bytes = static_cast<juce::int64> (blockBytes());
        const auto held = std::max<juce::int64> (soundBytes, 0);

        // A packed encoding's count is of frames, or (QuickTime's writers, ffmpeg's) of packets.
        const auto blocks =
            layout->frames > 1 && held == frames * bytes ? frames : (frames + layout->frames - 1) / layout->frames;

        // The division drops a partial block, so the time reported covers whole blocks.
        if (held < blocks * bytes)
            answer.cutShort (held / bytes * layout->frames, frames, rate);
        if (held > blocks * bytes)
            answer.damaged ("its sound data holds more than the " + secondsOf (frames, rate) + " its header declares");

        // A packet's frames past COMM's count are decoded too: the reader says how many.
        declared.frames = layout->frames == 1 ? frames : -1;
    }

    return declared;
}
} // namespace

juce::String secondsOf (juce::int64 frames, double sampleRate)
{
    // 66150 frames at 44100 Hz give "1.5 s". The rate must not be zero; the calls in the checks
    // above come after checkRate.
    return juce::String (static_cast<double> (frames) / sampleRate, 1) + " s";
}

std::optional<DeclaredAudio> checkAudioHeader (int fd, juce::int64 fileSize, const juce::String& shownName)
{
    const Bytes file { fd, fileSize };
    const Answer answer { shownName };
    unsigned char start[12];

    // Too short for a container's id, size and kind, so it counts as unrecognised rather than
    // damaged.
    if (fileSize < 12 || ! file.read (0, start, sizeof (start)))
        return std::nullopt;

    const auto is = [&start] (const char* id, int at = 0) { return std::memcmp (start + at, id, 4) == 0; };

    // The id at 0 and the kind at 8 must both match, so a RIFF file of another kind, such as AVI,
    // returns nothing. RF64 and BW64 are passed on as wide.
    if ((is ("RIFF") || is ("RF64") || is ("BW64")) && is ("WAVE", 8))
        return checkRiff (file, answer, ! is ("RIFF"));
    if (is ("FORM") && (is ("AIFF", 8) || is ("AIFC", 8)))
        return checkAiff (file, answer, is ("AIFC", 8));
    return std::nullopt;
}
