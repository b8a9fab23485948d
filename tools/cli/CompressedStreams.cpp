/*
 * Checks that FLAC, MP3 and Ogg files are whole and consistent, and throws CliError with the shown
 * name and the kind of damage at the first fault found. The FLAC check first walks the metadata
 * blocks itself, then has libFLAC decode the whole stream, with the callbacks sharing one
 * FlacCheck through the `data` pointer. The MP3 and Ogg checks decode no audio: they step from one
 * frame or page header to the next, and each computed length says where the next must start. Reads
 * go through pread at offsets kept here, so the descriptor's own file position is neither used nor
 * moved, and the descriptor stays open for the caller.
 */
#include "CompressedStreams.h"

#include "AudioHeaders.h"
#include "CliError.h"

#include <FLAC/stream_decoder.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace
{
// What the libFLAC callbacks know of one decode. checkFlac() owns it on its stack and reads the
// verdict from it once the decoder has stopped.
struct FlacCheck
{
    int fd = -1;
    // Where the next readFlac() call reads; it moves on by the bytes really read, so a short read
    // loses nothing.
    juce::int64 offset = 0;
    // False until metadataOfFlac() has seen a STREAMINFO; until then `info` is all zeros and must
    // not be compared with frames.
    bool haveInfo = false;
    FLAC__StreamMetadata_StreamInfo info {};
    // Samples per channel in the frames delivered so far, which is also the sample number the next
    // frame should start at.
    juce::int64 decoded = 0;
    juce::String problem;

    // The fallback keeps times computable when a problem comes before STREAMINFO, or when
    // STREAMINFO gives a rate of 0.
    double rate() const { return haveInfo && info.sample_rate > 0 ? info.sample_rate : 48000.0; }

    // Keeps only the first problem, since later ones are often just its consequences. The time
    // comes from `decoded` at the moment of the call, so callers must note a problem before they
    // count the frame it concerns.
    void note (const juce::String& what)
    {
        if (problem.isEmpty())
            problem = what + " at " + secondsOf (decoded, rate());
    }
};

// libFLAC's read callback. `*bytes` comes in as the buffer's capacity and must go out as the count
// delivered; zero bytes from pread is the end of the file, a negative result an error that aborts
// the decode.
FLAC__StreamDecoderReadStatus readFlac (const FLAC__StreamDecoder*, FLAC__byte* buffer, size_t* bytes, void* data)
{
    auto& check = *static_cast<FlacCheck*> (data);
    const auto got = pread (check.fd, buffer, *bytes, static_cast<off_t> (check.offset));

    if (got < 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;

    *bytes = static_cast<size_t> (got);
    check.offset += got;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// libFLAC's write callback, called for each decoded frame. The samples themselves are ignored:
// only the frame's header is compared with STREAMINFO and with the running position.
FLAC__StreamDecoderWriteStatus writeFlac (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const*, void* data)
{
    auto& check = *static_cast<FlacCheck*> (data);
    const auto& header = frame->header;

    // The order matters: without a STREAMINFO the comparisons below would run against zeros and
    // report a misleading mismatch.
    if (! check.haveInfo)
        check.note ("a frame before its STREAMINFO");
    else if (header.sample_rate != check.info.sample_rate || header.channels != check.info.channels
             || header.bits_per_sample != check.info.bits_per_sample)
        check.note ("a frame of " + juce::String (header.channels) + " channel(s) of "
                    + juce::String (header.bits_per_sample) + "-bit samples at " + juce::String (header.sample_rate)
                    + " Hz, where its STREAMINFO declares " + juce::String (check.info.channels) + " of "
                    + juce::String (check.info.bits_per_sample) + "-bit at " + juce::String (check.info.sample_rate)
                    + " Hz");
    else if (header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
             && header.number.sample_number != static_cast<FLAC__uint64> (check.decoded))
        check.note ("frames missing or out of order");

    // Added after the checks, so a problem noted above carries the start time of the frame at
    // fault.
    check.decoded += header.blocksize;
    // Also stops for a problem that errorInFlac() noted earlier, as that callback has no return
    // value to stop the decoder with.
    return check.problem.isEmpty() ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                   : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

void metadataOfFlac (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
{
    auto& check = *static_cast<FlacCheck*> (data);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
    {
        check.haveInfo = true;
        // Copied, because libFLAC's metadata object is valid only during the callback.
        check.info = metadata->data.stream_info;
    }
}

// libFLAC's error callback. It can only take a note; the decoder may go on to look for the next
// frame, and writeFlac() then aborts.
void errorInFlac (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
{
    auto& check = *static_cast<FlacCheck*> (data);
    switch (status)
    {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: check.note ("bytes that are not FLAC frames"); return;
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: check.note ("a frame header that fails its check"); return;
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: check.note ("a frame that fails its check"); return;
        case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: check.note ("a stream it cannot decode"); return;
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA: check.note ("damaged metadata"); return;
    }
    // Reached for a status that the switch does not name, so that it still counts as a problem.
    check.note ("an error of its decoder");
}

//==============================================================================
/** Ogg's page checksum: CRC-32, polynomial 0x04C11DB7, not reflected, from zero. */
juce::uint32 oggChecksum (const std::vector<unsigned char>& bytes)
{
    // Built once, on the first call. Entry i is what the byte i becomes after eight shifts: for 1,
    // seven shifts bring the bit to the top and the eighth pushes it out, which leaves the
    // polynomial, so table[1] is 0x04C11DB7.
    static const auto table = []
    {
        std::array<juce::uint32, 256> t {};
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();

    juce::uint32 crc = 0;
    for (const auto byte : bytes)
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
    return crc;
}

//==============================================================================
/** One MPEG audio frame header. */
struct MpegFrame
{
    int bytes = 0, samples = 0, rate = 0;
    int sideInfoBytes = 0; ///< where a Xing or Info header starts, after the 4 header bytes
    bool mono = false;
};

// Reads a header from four bytes, which must all be readable. Returns nothing unless the header is
// one whose frame length can be computed, as checkMp3() finds the next frame by that length alone.
std::optional<MpegFrame> mpegFrame (const unsigned char* h)
{
    // The sync word: eleven set bits, the whole first byte and the top three of the second.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return std::nullopt;

    const int version = (h[1] >> 3) & 3; // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
    const int layer = (h[1] >> 1) & 3;   // 1: III, 2: II, 3: I
    const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
    // Mode 3 is the one with a single channel; the other three all have two, so a stream may
    // switch between stereo and joint stereo without a change of channel count.
    const bool mono = (h[3] >> 6) == 3;

    // Rejects the reserved version, layer and rate, the invalid bitrate 15, and bitrate 0 ("free
    // format"), which gives no length. It also keeps the lookups below in bounds: the tables have
    // no column 15 and no fourth rate.
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;

    // In kbit/s, by MPEG 1 or MPEG 2 and 2.5, then layer I, II or III, then the header's index.
    static constexpr int bitrates[2][3][15] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } },
    };
    static constexpr int rates[3] = { 44100, 48000, 32000 };

    const bool mpeg1 = version == 3;
    const int layerIndex = 3 - layer; // 0: I, 1: II, 2: III
    const int bitrate = bitrates[mpeg1 ? 0 : 1][layerIndex][bitrateIndex] * 1000;

    MpegFrame frame;
    // MPEG 2 halves the MPEG 1 rates and 2.5 quarters them: 44100 becomes 22050 or 11025.
    frame.rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);

    if (layerIndex == 0)
    {
        frame.samples = 384;
        frame.bytes = (12 * bitrate / frame.rate + padding) * 4;
    }
    else
    {
        frame.samples = layerIndex == 2 && ! mpeg1 ? 576 : 1152;
        // The division rounds down and the padding bit adds one byte. The header bytes FF FB 90
        // mean MPEG 1 layer III at 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 gives 417 bytes,
        // or 418 when padded.
        frame.bytes = (frame.samples / 8) * bitrate / frame.rate + padding;
    }

    frame.sideInfoBytes = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    frame.mono = mono;
    return frame;
}

/** The frames a Xing, Info or VBRI header in this (first) frame counts, if it is one. */
std::optional<juce::int64> countedFrames (const std::vector<unsigned char>& frame, const MpegFrame& header)
{
    // True when the four letters stand at this offset; an offset too near the frame's end is a
    // plain no. be32() below has no such check, so its callers test the size first.
    const auto at = [&frame] (size_t offset, const char* id)
    { return offset + 4 <= frame.size() && std::memcmp (frame.data() + offset, id, 4) == 0; };
    const auto be32 = [&frame] (size_t offset)
    {
        return static_cast<juce::int64> (frame[offset]) << 24 | static_cast<juce::int64> (frame[offset + 1]) << 16
               | static_cast<juce::int64> (frame[offset + 2]) << 8 | frame[offset + 3];
    };

    // The header follows the side information, whose size depends on version and channels: offset
    // 36 for MPEG 1 stereo, 21 for mono.
    const auto xing = static_cast<size_t> (4 + header.sideInfoBytes);
    // Four bytes of flags follow the letters, and their lowest bit says that a frame count comes
    // next. A header without that count gives nothing here, and checkMp3() then has no total to
    // compare.
    if ((at (xing, "Xing") || at (xing, "Info")) && xing + 12 <= frame.size() && (frame[xing + 7] & 1) != 0)
        return be32 (xing + 8);
    // Unlike Xing, VBRI stands at a fixed offset of 36 whatever the version and channels, with its
    // frame count 14 bytes further on.
    if (at (36, "VBRI") && 36 + 18 <= frame.size())
        return be32 (36 + 14);
    return std::nullopt;
}
/** FLAC's metadata blocks as the format lays them down, which the decoder
    reads past: STREAMINFO first, once, 34 bytes; no block of the invalid
    type 127; a seek table of whole 18-byte points; a comment block whose
    lengths stay inside it. A file cut inside its metadata is left to the
    decoder, which says how much it holds.
*/
void checkFlacMetadata (int fd, const juce::String& shownName)
{
    // Throws by itself, so code after a call may rely on the condition that was tested. The lambda
    // of the same name in checkOgg() only returns the error.
    const auto damaged = [&shownName] (const juce::String& what)
    { throw CliError (shownName + " is damaged: " + what); };
    const auto readAt = [fd] (off_t offset, unsigned char* into, size_t count)
    { return pread (fd, into, count, offset) == static_cast<ssize_t> (count); };

    unsigned char magic[4];
    // Anything that does not open with the FLAC marker is left for the decoder to judge.
    if (! readAt (0, magic, sizeof (magic)) || std::memcmp (magic, "fLaC", 4) != 0)
        return;

    off_t at = 4;
    for (int index = 0;; ++index)
    {
        unsigned char header[4];
        if (! readAt (at, header, sizeof (header)))
            return;

        // The top bit of the first byte marks the last block, the other seven are the type, and
        // three big-endian bytes give the length. 84 00 00 28 is a last comment block of 40 bytes.
        const int type = header[0] & 0x7F;
        const auto length = static_cast<size_t> ((header[1] << 16) | (header[2] << 8) | header[3]);

        if (index == 0 && (type != 0 || length != 34))
            damaged ("its first metadata block is not a STREAMINFO of 34 bytes");
        if (index > 0 && type == 0)
            damaged ("it holds a second STREAMINFO block");
        if (type == 127)
            damaged ("it holds a metadata block of the invalid type 127");
        if (type == 3 && length % 18 != 0)
            damaged ("its seek table holds " + juce::String (length) + " bytes, not whole 18-byte seek points");

        if (type == 4)
        {
            std::vector<unsigned char> block (length);
            if (! readAt (at + 4, block.data(), length))
                return;

            // A vendor string, a count, then the comments, each a length and its bytes.
            size_t position = 0;
            // Reads the next length and moves past it, or returns nothing when fewer than four
            // bytes are left. These lengths are little-endian, unlike the block header's.
            const auto field = [&]() -> std::optional<size_t>
            {
                if (position + 4 > length)
                    return std::nullopt;
                const auto value = static_cast<size_t> (block[position])
                                   | (static_cast<size_t> (block[position + 1]) << 8)
                                   | (static_cast<size_t> (block[position + 2]) << 16)
                                   | (static_cast<size_t> (block[position + 3]) << 24);
                position += 4;
                return value;
            };
            const auto skip = [&] (std::optional<size_t> bytes)
            {
                // `position` never passes `length`, so the subtraction cannot wrap; adding the
                // untested length to `position` first would not have that guarantee.
                if (! bytes || *bytes > length - position)
                    damaged ("its comment block holds lengths that run past its end");
                position += *bytes;
            };

            skip (field());
            const auto comments = field();
            if (! comments)
                damaged ("its comment block holds lengths that run past its end");
            // A huge false count does no harm: every comment takes at least four bytes, so field()
            // soon runs out and skip() throws.
            for (size_t i = 0; i < *comments; ++i)
                skip (field());
        }

        if ((header[0] & 0x80) != 0)
            return;
        // Four header bytes plus the body: after the 34-byte STREAMINFO at 4, the next block
        // starts at 42.
        at += 4 + static_cast<off_t> (length);
    }
}
} // namespace

namespace compressed_streams
{
// Returns the decoded length in samples per channel. The tests after decoding go from the most
// specific cause to the most general, as one fault often trips several of them.
juce::int64 checkFlac (int fd, const juce::String& shownName)
{
    checkFlacMetadata (fd, shownName);

    const std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (
        FLAC__stream_decoder_new(), &FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        throw CliError ("cannot decode " + shownName + ": out of memory");

    FlacCheck check;
    check.fd = fd;
    // Must come before the decoder is initialised; it makes finish() compare the decoded samples
    // with the stored signature.
    FLAC__stream_decoder_set_md5_checking (decoder.get(), true);

    // The four null callbacks are seek, tell, length and end of file: the stream is read straight
    // through, and readFlac() reports the end itself.
    if (FLAC__stream_decoder_init_stream (decoder.get(), readFlac, nullptr, nullptr, nullptr, nullptr, writeFlac,
                                          metadataOfFlac, errorInFlac, &check)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        throw CliError ("cannot decode " + shownName + ": the FLAC decoder does not start");

    const bool decodedToTheEnd = FLAC__stream_decoder_process_until_end_of_stream (decoder.get()) != 0;
    // Taken before finish(), which resets the decoder and its state.
    const auto state = FLAC__stream_decoder_get_state (decoder.get());
    const bool signatureHolds = FLAC__stream_decoder_finish (decoder.get()) != 0;
    const auto name = shownName;

    // Comes first because writeFlac() aborts on a noted problem, and the tests below would then
    // blame the stream in vaguer words.
    if (check.problem.isNotEmpty())
        throw CliError (name + " is damaged: its FLAC stream holds " + check.problem);
    if (! check.haveInfo || state == FLAC__STREAM_DECODER_SEARCH_FOR_METADATA)
        throw CliError (name + " is damaged: it holds no FLAC STREAMINFO");
    if (! decodedToTheEnd && state != FLAC__STREAM_DECODER_END_OF_STREAM)
        throw CliError (name + " is damaged: its FLAC stream cannot be decoded past "
                        + secondsOf (check.decoded, check.rate()));

    const auto declared = static_cast<juce::int64> (check.info.total_samples);
    // A declared total of 0 means that the length is unknown, so neither comparison applies to it.
    if (declared > 0 && check.decoded < declared)
        throw CliError (name + " ends at " + secondsOf (check.decoded, check.rate()) + ", before the "
                        + secondsOf (declared, check.rate()) + " it declares: the file is cut short or damaged");
    if (declared > 0 && check.decoded > declared)
        throw CliError (name + " is damaged: its frames hold " + secondsOf (check.decoded, check.rate())
                        + ", more than the " + secondsOf (declared, check.rate()) + " its STREAMINFO declares");
    if (! signatureHolds)
        throw CliError (name + " is damaged: its samples do not match the MD5 signature it carries");

    return check.decoded;
}

// Walks the file from the leading tags to the end or to a trailing tag. Each frame must start
// exactly where the one before it ended; there is no search for the next sync word, so stray bytes
// between frames are an error.
void checkMp3 (int fd, juce::int64 fileSize, const juce::String& shownName)
{
    const auto readAt = [fd] (juce::int64 offset, unsigned char* into, size_t count)
    { return pread (fd, into, count, static_cast<off_t> (offset)) == static_cast<ssize_t> (count); };

    juce::int64 position = 0;
    unsigned char head[10];

    // ID3v2 tags: "ID3", a version, flags, a size in 7-bit bytes (and a footer).
    while (position + 10 <= fileSize && readAt (position, head, 10) && std::memcmp (head, "ID3", 3) == 0)
    {
        // Seven bits count in each byte: 00 00 02 01 is 2 * 128 + 1 = 257, so the tag takes 267
        // bytes, or 277 when the flag 0x10 announces a footer.
        const juce::int64 size =
            (head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 | (head[9] & 0x7F);
        position += 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);
    }

    juce::int64 frames = 0, audioSamples = 0;
    // The frame total from the first frame's Xing, Info or VBRI header; empty when there is none,
    // and then no total is checked at the end.
    std::optional<juce::int64> counted;
    int rate = 0;
    bool mono = false;

    while (position < fileSize)
    {
        unsigned char h[4] {};
        const auto left = fileSize - position;

        // An ID3v1 tag is exactly the last 128 bytes, so these letters anywhere else fall through
        // to the frame test and fail it.
        if (left >= 3 && readAt (position, h, 3) && std::memcmp (h, "TAG", 3) == 0 && left == 128)
            break;
        if (left >= 8)
        {
            unsigned char tag[8];
            if (readAt (position, tag, 8) && std::memcmp (tag, "APETAGEX", 8) == 0)
                break;
        }

        const auto frame = left >= 4 && readAt (position, h, 4) ? mpegFrame (h) : std::nullopt;
        // The 44100 is used only before the first frame, when no samples have been counted yet.
        const auto at = secondsOf (audioSamples, rate > 0 ? rate : 44100);

        if (! frame)
            throw CliError (shownName + " is damaged: no MPEG audio frame where one must start, at byte "
                            + juce::String (position) + " (" + at + ")");
        // A rate of 0 means that no frame has come before, so the first one sets the values the
        // others must match.
        if (rate != 0 && frame->rate != rate)
            throw CliError (shownName + " is damaged: its sample rate changes at " + at);
        if (rate != 0 && frame->mono != mono)
            throw CliError (shownName + " is damaged: its channel count changes at " + at
                            + " (streams joined end to end?)");
        // Tested before the position moves, so `position` never runs past the file's end within
        // this loop.
        if (frame->bytes > left)
            throw CliError (shownName + " is cut short: its last MPEG frame, at " + at + ", is not whole");

        rate = frame->rate;
        mono = frame->mono;

        if (frames == 0)
        {
            std::vector<unsigned char> first (static_cast<size_t> (frame->bytes));
            if (readAt (position, first.data(), first.size()))
                counted = countedFrames (first, *frame);
        }

        // A Xing, Info or VBRI frame describes the stream; it holds no audio.
        if (frames > 0 || ! counted)
            audioSamples += frame->samples;
        ++frames;
        position += frame->bytes;
    }

    // The header's count leaves out the frame that carries it: with a count of 1000, a whole file
    // has 1001 frames.
    const auto audioFrames = counted ? frames - 1 : frames;
    // The declared time is estimated from the mean frame length. With 600 of 1000 frames at 1152
    // samples, the message sets 691200 samples against 1152000; 1152 stands in when no audio frame
    // was found.
    if (counted && audioFrames < *counted)
        throw CliError (shownName + " ends at " + secondsOf (audioSamples, rate) + ", before the "
                        + secondsOf (*counted * (audioFrames > 0 ? audioSamples / audioFrames : 1152), rate)
                        + " its header declares: the file is cut short");
    if (counted && audioFrames > *counted)
        throw CliError (shownName + " is damaged: it holds more MPEG frames than its header counts");
}

// Walks the pages of a single logical stream, checking each one's length, checksum, serial,
// sequence number and position. An empty file has no page that ends a stream, so it is reported as
// cut short.
void checkOgg (int fd, juce::int64 fileSize, const juce::String& shownName)
{
    const auto damaged = [&shownName] (const juce::String& what)
    { return CliError (shownName + " is damaged: " + what); };

    juce::int64 position = 0, lastGranule = -1;
    juce::uint32 serial = 0, expectedSequence = 0;
    bool ended = false;
    std::vector<unsigned char> page;

    while (position < fileSize)
    {
        unsigned char header[27];
        if (fileSize - position < 27 || pread (fd, header, sizeof (header), static_cast<off_t> (position)) != 27)
            throw CliError (shownName + " is cut short: its last Ogg page is not whole");
        // The byte after the letters is the format's version, and 0 is the only one accepted.
        if (std::memcmp (header, "OggS", 4) != 0 || header[4] != 0)
            throw damaged ("no Ogg page where one must start, at byte " + juce::String (position));

        // Ogg's numbers are little-endian; the casts come before the shifts so that a high top
        // byte cannot overflow an int.
        const auto little32 = [&header] (int at)
        {
            return static_cast<juce::uint32> (header[at]) | static_cast<juce::uint32> (header[at + 1]) << 8
                   | static_cast<juce::uint32> (header[at + 2]) << 16
                   | static_cast<juce::uint32> (header[at + 3]) << 24;
        };
        // Signed, so that the all-ones value reads as -1.
        const auto granule = static_cast<juce::int64> (static_cast<juce::uint64> (little32 (6))
                                                       | static_cast<juce::uint64> (little32 (10)) << 32);
        const int segments = header[26];

        page.assign (static_cast<size_t> (27 + segments), 0);
        if (pread (fd, page.data(), page.size(), static_cast<off_t> (position)) != static_cast<ssize_t> (page.size()))
            throw CliError (shownName + " is cut short: its last Ogg page is not whole");
        size_t bodyBytes = 0;
        // Each table entry is the size of one segment, 0 to 255. Entries of 255 and 10 give a body
        // of 265 bytes and a page of 27 + 2 + 265 = 294.
        for (int i = 0; i < segments; ++i)
            bodyBytes += page[static_cast<size_t> (27 + i)];

        const auto pageBytes = page.size() + bodyBytes;
        // Tested before the resize and the second read, which fetches the page again from its
        // start because the checksum covers header, table and body together.
        if (static_cast<juce::int64> (pageBytes) > fileSize - position)
            throw CliError (shownName + " is cut short: its last Ogg page is not whole");
        page.resize (pageBytes);
        if (pread (fd, page.data(), page.size(), static_cast<off_t> (position)) != static_cast<ssize_t> (page.size()))
            throw CliError (shownName + " is cut short: its last Ogg page is not whole");

        // The checksum is taken with its own four bytes as zeros.
        const auto stored = little32 (22);
        std::fill (page.begin() + 22, page.begin() + 26, 0);
        if (oggChecksum (page) != stored)
            throw damaged ("an Ogg page fails its checksum, at byte " + juce::String (position));

        const bool first = (header[5] & 0x02) != 0;
        if (expectedSequence == 0 && position == 0)
        {
            if (! first)
                throw damaged ("its first Ogg page does not begin a stream");
            serial = little32 (14);
        }
        else if (first || little32 (14) != serial)
        {
            throw CliError (shownName
                            + " holds more than one Ogg stream (chained or multiplexed); moray-cli reads "
                              "files of one stream");
        }
        else if (ended)
        {
            throw damaged ("it holds pages after the end of its stream");
        }

        // Sequence numbers run from 0 without gaps, so a lost or repeated page shows here even
        // when its neighbours are intact.
        if (little32 (18) != expectedSequence)
            throw damaged ("Ogg pages are missing before byte " + juce::String (position));
        ++expectedSequence;

        // A page where no packet ends says -1; the others never go back.
        if (granule != -1)
        {
            // `lastGranule` starts at -1, so a first position of 0 passes. Equal positions pass
            // too.
            if (granule < lastGranule)
                throw damaged ("its Ogg pages' positions go back at byte " + juce::String (position));
            lastGranule = granule;
        }

        // Set anew by every page, so after the loop it tells whether the last page carried the
        // end-of-stream flag. This catches a file cut exactly between two pages, where every page
        // left is whole.
        ended = (header[5] & 0x04) != 0;
        position += static_cast<juce::int64> (pageBytes);
    }

    if (! ended)
        throw CliError (shownName + " is cut short: its last Ogg page does not end the stream");
}
} // namespace compressed_streams
