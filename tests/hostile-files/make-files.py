#!/usr/bin/env python3
"""Writes damaged and unusual audio files, and the answer moray-cli must give
for each, into a folder:

    tests/hostile-files/make-files.py FOLDER

FOLDER/table.tsv holds one row per file: the file's name, the exit status
`moray-cli process FILE out.wav` must end with, and a text its output must
contain (standard error when it fails, standard output when it succeeds). The
files are made here, from nothing: plain WAV, RF64 and AIFF by hand, FLAC with
Debian's `flac` and Ogg Vorbis, Opus and MP3 with `ffmpeg` when those are
installed (their rows are left out otherwise). The fuzzer of moray-cli's
reader starts from the same files.
"""

import math
import os
import shutil
import struct
import subprocess
import sys

RATE = 48000


def tone(frames, amplitude=0.5):
    return [amplitude * math.sin(2.0 * math.pi * 110.0 * i / RATE) for i in range(frames)]


def pcm16(samples, shift=0):
    return b"".join(struct.pack("<h", (int(s * (32767 >> shift)) << shift)) for s in samples)


def pcm24(samples, shift=0):
    return b"".join((int(s * ((1 << 23) - 1 >> shift)) << shift).to_bytes(3, "little", signed=True) for s in samples)


def floats(samples, code="<f"):
    return b"".join(struct.pack(code, s) for s in samples)


def wav(data, channels=1, bits=16, tag=1, block_align=None, rate=RATE, data_size=None, riff=b"RIFF"):
    align = block_align if block_align is not None else channels * ((bits + 7) // 8)
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)
    size = len(data) if data_size is None else data_size
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", size) + data
    return riff + struct.pack("<I", len(body) & 0xFFFFFFFF) + body


def rf64(data, declared, trailing=b""):
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    ds64_size = struct.calcsize("<QQQI")
    riff_size = 4 + 8 + ds64_size + 8 + len(fmt) + 8 + declared + len(trailing)
    ds64 = struct.pack("<QQQI", riff_size, declared, declared // 2, 0)
    body = (b"WAVE" + b"ds64" + struct.pack("<I", len(ds64)) + ds64 + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"data" + struct.pack("<I", 0xFFFFFFFF) + data + trailing)
    return b"RF64" + struct.pack("<I", 0xFFFFFFFF) + body


def extensible(data, bits, valid_bits, channels=1):
    align = channels * bits // 8
    fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, RATE, RATE * align, align, bits, 22, valid_bits, 4)
    fmt += struct.pack("<H", 1) + b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def ogg_checksum(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def ogg_pages(data):
    """The file's Ogg pages, each as its bytes."""
    pages, at = [], 0
    while at < len(data):
        segments = data[at + 26]
        size = 27 + segments + sum(data[at + 27: at + 27 + segments])
        pages.append(bytearray(data[at: at + size]))
        at += size
    return pages


def ogg_sealed(page):
    """The page with its checksum made right."""
    page[22:26] = b"\0\0\0\0"
    page[22:26] = struct.pack("<I", ogg_checksum(bytes(page)))
    return bytes(page)


def patched(data, at, value):
    """The bytes with `value` written over them at `at`."""
    return data[:at] + value + data[at + len(value):]


def extended80(value):
    exponent = int(math.floor(math.log2(value)))
    return struct.pack(">HQ", exponent + 16383, int(value / 2 ** exponent * 2 ** 63))


def aiff(samples, with_sound=True, channels=1, frames=None, rate=None, extra_comm=False, form_size=None,
         ssnd_size=None):
    data = b"".join(struct.pack(">h", int(s * 32767)) for s in samples)
    rate_bytes = rate if rate is not None else extended80(RATE)
    comm = struct.pack(">hIh", channels, len(samples) if frames is None else frames, 16) + rate_bytes
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm
    if extra_comm:
        other = struct.pack(">hIh", 2, len(samples) // 2, 16) + extended80(8000)
        body += b"COMM" + struct.pack(">I", len(other)) + other
    if with_sound:
        ssnd = struct.pack(">II", 0, 0) + data
        body += b"SSND" + struct.pack(">I", len(ssnd) if ssnd_size is None else ssnd_size) + ssnd
    return b"FORM" + struct.pack(">I", len(body) if form_size is None else form_size) + body


def aifc(sound, compression, frames, channels=1, bits=16):
    comm = struct.pack(">hIh", channels, frames, bits) + extended80(RATE) + compression + b"\x00\x00"
    ssnd = struct.pack(">II", 0, 0) + sound
    body = (b"AIFC" + b"FVER" + struct.pack(">II", 4, 0xA2805140) + b"COMM" + struct.pack(">I", len(comm)) + comm
            + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd + b"\x00" * (len(ssnd) % 2))
    return b"FORM" + struct.pack(">I", len(body)) + body


def flac_blocks(flac):
    """A FLAC file's metadata blocks, as (type, body), and the frames after them."""
    at, blocks = 4, []
    while True:
        head, length = flac[at], int.from_bytes(flac[at + 1: at + 4], "big")
        blocks.append((head & 0x7F, flac[at + 4: at + 4 + length]))
        at += 4 + length
        if head & 0x80:
            return blocks, flac[at:]


def flac_of(blocks, frames):
    out = b"fLaC"
    for i, (kind, body) in enumerate(blocks):
        out += bytes([(0x80 if i == len(blocks) - 1 else 0) | kind]) + len(body).to_bytes(3, "big") + body
    return out + frames


def main(folder):
    os.makedirs(folder, exist_ok=True)
    rows = []

    def add(name, data, status, message):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        rows.append((name, status, message))

    second = tone(RATE)
    two = pcm16(tone(2 * RATE))
    good = wav(two)

    # Legal files, some of them unusual: each read as what it is.
    add("good.wav", good, 0, "2.0 s)")
    add("stereo.wav", wav(pcm16([s for s in second for _ in (0, 1)]), channels=2), 0, "stereo, 24-bit WAV, 1.0 s)")
    add("12-bit-in-16.wav", wav(pcm16(second, shift=4), bits=12, block_align=2), 0, "1.0 s)")
    add("20-bit-in-24.wav", wav(pcm24(second, shift=4), bits=20, block_align=3), 0, "1.0 s)")
    add("float-64.wav", wav(floats(second, "<d"), bits=64, tag=3), 0, "32-bit float WAV, 1.0 s)")
    add("streamed.wav", wav(two, data_size=0xFFFFFFFF), 0, "2.0 s)")
    add("riff-size-unknown.wav", patched(good, 4, struct.pack("<I", 0)), 0, "2.0 s)")
    add("rf64.wav", rf64(two, len(two)), 0, "2.0 s)")
    add("good.aiff", aiff(second), 0, "1.0 s)")

    # Cut short, or a header that claims more than follows it.
    add("cut-at-half.wav", good[: len(good) // 2], 1, "ends at 1.0 s, before the 2.0 s its header declares")
    add("header-only.wav", good[:44], 1, "ends at 0.0 s, before the 2.0 s its header declares")
    add("declares-4-gb.wav", wav(b"", data_size=0xFFFFFFF0), 1, "its header declares")
    add("rf64-declares-2-62.wav", rf64(two[:1000], 2 ** 62), 1, "its header declares")
    add("cut-at-half.aiff", aiff(tone(2 * RATE))[: len(aiff(tone(2 * RATE))) // 2], 1,
        "ends at 1.0 s, before the 2.0 s its header declares")
    add("no-sound-data.aiff", aiff(second, with_sound=False), 1, "holds no sound data")

    # Headers that say something other than the file holds, or two things at once.
    mono = wav(pcm16(second))
    fmt_at = mono.index(b"fmt ") + 8
    data_at = mono.index(b"data") + 4
    for align in (0, 3, 4, 7, 65535):
        add(f"block-align-{align}.wav", patched(mono, fmt_at + 12, struct.pack("<H", align)), 1,
            "its frames are declared")
    for bits in (1, 7):
        add(f"{bits}-bits-in-2-bytes.wav", patched(mono, fmt_at + 14, struct.pack("<H", bits)), 1,
            "its frames are declared")
    add("data-one-byte-more.wav", patched(mono, data_at, struct.pack("<I", len(second) * 2 + 1)), 1,
        "its sound ends inside a frame")
    add("data-one-byte-less.wav", patched(mono, data_at, struct.pack("<I", len(second) * 2 - 1)), 1,
        "its sound ends inside a frame")
    add("data-half-rest-inside.wav", patched(mono, data_at, struct.pack("<I", len(second))), 1,
        "no chunk starts where one must")
    add("data-half-rest-outside.wav", patched(patched(mono, data_at, struct.pack("<I", len(second))), 4,
                                             struct.pack("<I", len(mono) - 8 - len(second))), 1,
        "bytes after the end its header declares")
    add("riff-size-huge.wav", patched(mono, 4, struct.pack("<I", 0x7FFFFFFF)), 1, "is cut short")
    add("riff-ends-in-data.wav", patched(mono, 4, struct.pack("<I", len(mono) - 8 - 100)), 1,
        "its sound runs past the end its header declares")
    add("24-valid-bits-in-16.wav", extensible(pcm16(second), 16, 24), 1, "24-bit samples in 16-bit containers")
    wide = extensible(pcm16(second), 16, 16)
    add("extension-past-its-chunk.wav", patched(wide, wide.index(b"fmt ") + 8 + 16, struct.pack("<H", 200)), 1,
        "bytes of extension")

    # Companded and packed encodings: their frames counted as their codes lie.
    codes = bytes((i * 37) % 256 for i in range(RATE))
    add("a-law.wav", wav(codes, tag=6, bits=8, block_align=1), 0, "1.0 s)")
    add("a-law-16-bit.wav", wav(codes, tag=6, bits=16, block_align=2), 1, "which are 8 bits")
    add("u-law.aifc", aifc(codes, b"ulaw", RATE), 0, "1.0 s)")
    add("u-law-declares-a-quarter.aifc", aifc(codes, b"ulaw", RATE // 4), 1, "its header declares")
    packets = bytes(34 * 750)
    add("ima4.aifc", aifc(packets, b"ima4", 64 * 750), 0, "1.0 s)")
    add("ima4-declares-a-tenth.aifc", aifc(packets, b"ima4", 64 * 75), 1, "its header declares")
    add("rf64-data-half.wav", rf64(two[: len(two) // 2], len(two) // 2, trailing=two[len(two) // 2:]), 1,
        "no chunk starts where one must")
    wide = rf64(two, len(two))
    add("rf64-size-0.wav", patched(wide, 20, struct.pack("<Q", 0)), 1, "too few for the chunks it holds")
    add("rate-0.wav", patched(mono, fmt_at + 4, struct.pack("<I", 0)), 1, "declares a sample rate of 0 Hz")
    add("two-data-chunks.wav", mono + b"data" + struct.pack("<I", 4) + b"\0\0\0\0", 1, "bytes after the end")

    add("no-channels.aiff", aiff(second, channels=0), 1, "its header declares no channels")
    add("comm-frames-half.aiff", aiff(second, frames=RATE // 2), 1, "its sound data holds more than the 0.5 s")
    add("comm-frames-0.aiff", aiff(second, frames=0), 1, "its sound data holds more than the 0.0 s")
    add("two-comm.aiff", aiff(second, extra_comm=True), 1, "it holds two COMM chunks")
    add("form-size-huge.aiff", aiff(second, form_size=0x7FFFFFFF), 1, "is cut short")
    add("ssnd-size-doubled.aiff", aiff(second, ssnd_size=2 * (8 + 2 * RATE)), 1, "its SSND chunk runs past the end")
    add("ssnd-size-huge.aiff", aiff(second, ssnd_size=0xFFFFFFF0), 1, "its SSND chunk runs past the end")
    for name, rate in (("0", bytes(10)), ("nan", b"\x7f\xff" + b"\xc0" + bytes(7)), ("1e30", extended80(1e30)),
                       ("0.001", extended80(0.001)), ("44100.5", extended80(44100.5))):
        add(f"rate-{name}.aiff", aiff(second, rate=rate), 1, "sample rate of" if name != "44100.5" else "not a whole number")

    # Not audio moray-cli reads, or numbers no recording holds.
    add("float-16-bit.wav", wav(two, tag=3), 1, "is not a readable WAV file")
    add("float-1e30.wav", wav(floats([1.0e30 if i == 4800 else s for i, s in enumerate(second)]), bits=32, tag=3),
        1, "a sample of 1e+30 at 0.1 s, beyond the +60 dBFS")
    for name, value in (("inf", float("inf")), ("minus-inf", float("-inf"))):
        add(f"float-{name}.wav", wav(floats([value if i == 4800 else s for i, s in enumerate(second)]), bits=32, tag=3),
            1, "at 0.1 s, beyond the +60 dBFS")
    add("float-nan.wav", wav(floats([float("nan") if i == 4800 else s for i, s in enumerate(second)]), bits=32,
                             tag=3), 1, "a sample at 0.1 s is not a number")
    add("double-nan.wav", wav(floats([float("nan") if i == 4800 else s for i, s in enumerate(second)], "<d"),
                              bits=64, tag=3), 1, "a sample at 0.1 s is not a number")
    add("double-1e300.wav", wav(floats([1e300 if i == 4800 else s for i, s in enumerate(second)], "<d"), bits=64,
                                tag=3), 1, "at 0.1 s, beyond the +60 dBFS")
    add("text.wav", b"not audio at all\n", 1, "is not a readable WAV file")
    add("empty.wav", b"", 1, "is not a readable WAV file")
    add("three-channels.wav", wav(pcm16(second * 3), channels=3), 1, "has 3 channels")
    add("unknown.xyz", b"\0" * 100, 1, "is not a WAV, AIFF, FLAC, Ogg Vorbis, Opus or MP3 file")

    # FLAC, by the reference encoder: whole, cut, damaged in its frames, or
    # declaring more samples than it holds.
    if shutil.which("flac"):
        source = os.path.join(folder, "flac-source.wav")
        with open(source, "wb") as f:
            f.write(wav(pcm16(tone(4 * RATE))))
        subprocess.run(["flac", "-s", "-f", source, "-o", os.path.join(folder, "good.flac")], check=True)
        os.remove(source)
        with open(os.path.join(folder, "good.flac"), "rb") as f:
            flac = f.read()
        rows.append(("good.flac", 0, "4.0 s)"))
        add("cut-at-half.flac", flac[: len(flac) // 2], 1, "before the 4.0 s it declares")
        add("42-bytes.flac", flac[:42], 1, "ends at 0.0 s, before the 4.0 s it declares")
        damaged = bytearray(flac)
        for i in range(len(damaged) // 2, len(damaged) // 2 + 200):
            damaged[i] ^= 0x5A
        add("bad-frames.flac", bytes(damaged), 1, "bad-frames.flac is damaged")
        huge = bytearray(flac)
        at = 8 + 10  # STREAMINFO's total sample count ends its 36 bits here
        huge[at: at + 8] = (int.from_bytes(huge[at: at + 8], "big") | (2 ** 36 - 1)).to_bytes(8, "big")
        add("declares-2-36-samples.flac", bytes(huge), 1, "ends at 4.0 s, before the")

        # Metadata blocks out of place, of no valid type, or not whole.
        blocks, frames = flac_blocks(flac)
        stream_info, rest = blocks[0], blocks[1:]
        add("two-streaminfo.flac", flac_of([stream_info, stream_info] + rest, frames), 1, "a second STREAMINFO")
        add("streaminfo-not-first.flac", flac_of([(1, bytes(4)), stream_info] + rest, frames), 1,
            "not a STREAMINFO of 34 bytes")
        add("block-type-127.flac", flac_of([stream_info, (127, bytes(4))] + rest, frames), 1, "invalid type 127")
        add("seek-table-17-bytes.flac", flac_of([stream_info, (3, bytes(17))] + rest, frames), 1,
            "not whole 18-byte seek points")
        add("comment-lengths-lie.flac", flac_of([stream_info, (4, struct.pack("<I", 1000) + b"vendor")] + rest,
                                                frames), 1, "lengths that run past its end")

        # STREAMINFO (after "fLaC" and its block header) lying about what the frames hold.
        info = 8
        fields = int.from_bytes(flac[info + 10: info + 18], "big")  # rate 20, channels-1 3, bits-1 5, samples 36
        total = fields & (2 ** 36 - 1)

        def with_fields(value):
            return flac[: info + 10] + value.to_bytes(8, "big") + flac[info + 18:]

        add("declares-half.flac", with_fields(fields - total + total // 2), 1, "more than the 2.0 s its STREAMINFO")
        add("declares-22050-hz.flac", with_fields((fields & ~(0xFFFFF << 44)) | (22050 << 44)), 1,
            "where its STREAMINFO declares")
        add("declares-24-bits.flac", with_fields((fields & ~(0x1F << 36)) | (23 << 36)), 1,
            "where its STREAMINFO declares")
        add("bytes-after-frames.flac", flac + bytes((i * 151 + 7) % 256 for i in range(3000)), 1,
            "bytes that are not FLAC frames")

    # The lossy formats libsndfile brings, by ffmpeg's encoders.
    if shutil.which("ffmpeg"):
        source = os.path.join(folder, "lossy-source.wav")
        with open(source, "wb") as f:
            f.write(wav(pcm16(tone(2 * RATE))))
        for name, codec in (("vorbis.ogg", "libvorbis"), ("opus.opus", "libopus"), ("mp3.mp3", "libmp3lame")):
            made = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", source, "-c:a", codec,
                                   os.path.join(folder, name)])
            if made.returncode == 0:
                rows.append((name, 0, "Wrote"))
        os.remove(source)

        # Ogg files chained, cut at a page's end, missing a page or with a
        # position that goes back; Opus whose header notes another source rate.
        if os.path.exists(os.path.join(folder, "vorbis.ogg")):
            with open(os.path.join(folder, "vorbis.ogg"), "rb") as f:
                vorbis = f.read()
            pages = ogg_pages(vorbis)
            add("chained.ogg", vorbis + vorbis, 1, "holds more than one Ogg stream")
            add("cut-at-a-page.ogg", b"".join(pages[:-1]), 1, "its last Ogg page does not end the stream")
            add("missing-a-page.ogg", b"".join(pages[:2] + pages[3:]), 1, "Ogg pages are missing")
            last = bytearray(pages[-1])
            back = struct.unpack("<q", bytes(last[6:14]))[0] // 4
            last[6:14] = struct.pack("<q", back)
            add("position-goes-back.ogg", b"".join(pages[:-1]) + ogg_sealed(last), 1, "positions go back")
            add("junk-after-pages.ogg", vorbis + bytes(100), 1, "no Ogg page where one must start")
        if os.path.exists(os.path.join(folder, "opus.opus")):
            with open(os.path.join(folder, "opus.opus"), "rb") as f:
                opus = f.read()
            pages = ogg_pages(opus)
            for rate in (0, 16000):
                head = bytearray(pages[0])
                at = head.index(b"OpusHead") + 12
                head[at: at + 4] = struct.pack("<I", rate)
                add(f"noted-rate-{rate}.opus", ogg_sealed(head) + b"".join(pages[1:]), 0, "(48000 Hz")

        # An MP3 cut inside a frame, at half or by its last byte.
        if os.path.exists(os.path.join(folder, "mp3.mp3")):
            with open(os.path.join(folder, "mp3.mp3"), "rb") as f:
                mp3 = f.read()
            add("cut-at-half.mp3", mp3[: len(mp3) // 2 + 7], 1, "is not whole")
            add("last-byte-cut.mp3", mp3[:-1], 1, "is not whole")
            add("junk-inside.mp3", mp3[: len(mp3) // 2] + bytes(300) + mp3[len(mp3) // 2:], 1,
                "no MPEG audio frame where one must start")

            # A mono stream and a stereo one joined end to end.
            stereo = os.path.join(folder, "stereo-part.mp3")
            made = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                                   os.path.join(folder, "mp3.mp3"), "-ac", "2", "-c:a", "libmp3lame", "-id3v2_version", "0",
                                   "-write_xing", "0", stereo])
            if made.returncode == 0:
                with open(stereo, "rb") as f:
                    add("channels-change.mp3", mp3 + f.read(), 1, "its channel count changes")
                os.remove(stereo)

    with open(os.path.join(folder, "table.tsv"), "w") as f:
        for name, status, message in rows:
            f.write(f"{name}\t{status}\t{message}\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make-files.py FOLDER")
    main(sys.argv[1])
