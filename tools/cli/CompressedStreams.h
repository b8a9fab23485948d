#pragma once

#include <juce_core/juce_core.h>

/** The checks of FLAC and MP3 files that their decoders leave out: libsndfile
    trusts a FLAC file's STREAMINFO and goes on past a frame that fails its
    check, libmpg123 skips what is not a frame and drops a cut last frame,
    and libsndfile's Ogg readers stop at the end of a chained file's first
    stream and take a file cut at a page's end as whole, with no error
    either way.
*/
namespace compressed_streams
{
/** Decodes the whole FLAC file with the reference decoder and checks it:
    every frame passes its checks, nothing but frames follows the metadata,
    every frame has the rate, channels and sample size STREAMINFO declares,
    the frames follow on from each other, their samples add up to the total
    STREAMINFO declares (where it declares one) and match its MD5 signature.
    Throws CliError naming the file (`shownName`); returns the number of frames.
*/
juce::int64 checkFlac (int fd, const juce::String& shownName);

/** Walks the MPEG audio frames of an MP3 file by their headers: after its
    ID3v2 tags, frame follows frame to the end (or to an ID3v1 or APE tag),
    at one sample rate, the last one whole, and as many as a Xing, Info or
    VBRI header counts. Throws CliError naming the file.
*/
void checkMp3 (int fd, juce::int64 fileSize, const juce::String& shownName);

/** Walks the pages of an Ogg file (Vorbis, Opus): page follows page from
    the start to the end, each passing its checksum, all of one logical
    stream (a chained or multiplexed file is refused), numbered without a
    gap, their positions never going back, the last one ending the stream.
    Throws CliError naming the file.
*/
void checkOgg (int fd, juce::int64 fileSize, const juce::String& shownName);
} // namespace compressed_streams
