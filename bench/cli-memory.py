#!/usr/bin/env python3
"""moray-cli's memory against the length of a take: the largest resident set
of `process --plot`, `learn --plot` on a take too quiet to finish (so it is
read to its end) and `learn --together` over three takes, for takes of
1 minute, 1 hour and 3 hours (mono, 48 kHz, 16-bit). A figure; it passes or
fails nothing.

    bench/cli-memory.py MORAY-CLI [SCRATCH-FOLDER]
"""

import os
import resource
import struct
import subprocess
import sys
import tempfile
import time
import wave

RATE = 48000


def samples_of(source):
    """A 16-bit mono WAV's sample bytes."""
    with wave.open(source, "rb") as f:
        return f.readframes(f.getnframes())


def long_take(path, minutes, source):
    """The phrase's samples repeated to the length."""
    phrase = samples_of(source)
    frames = minutes * 60 * RATE
    data_bytes = frames * 2
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", (36 + data_bytes) & 0xFFFFFFFF) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16))
        f.write(b"data" + struct.pack("<I", data_bytes & 0xFFFFFFFF))
        written = 0
        while written < data_bytes:
            chunk = phrase[: data_bytes - written]
            f.write(chunk)
            written += len(chunk)


def quiet(path, source):
    """The phrase 70 dB down: below Learn's -60 dB, so Learn reads a take of it to the end."""
    data = samples_of(source)
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(struct.pack("<%dh" % len(samples), *(int(s / 3162) for s in samples)))


def measure(cli, folder, minutes):
    phrase = os.path.join(folder, "phrase.wav")
    subprocess.run([cli, "generate", phrase, "--seconds", "60"], check=True, stdout=subprocess.DEVNULL)
    # 16 bits, as the long takes are written.
    sixteen = os.path.join(folder, "phrase16.wav")
    subprocess.run([cli, "process", phrase, sixteen, "--bits", "16", "--ratio", "1", "--auto-make-up", "Off"],
                   check=True, stdout=subprocess.DEVNULL)
    quiet_phrase = os.path.join(folder, "quiet-phrase.wav")
    quiet(quiet_phrase, sixteen)
    take = os.path.join(folder, "take.wav")
    long_take(take, minutes, sixteen)
    quiet_take = os.path.join(folder, "quiet.wav")
    long_take(quiet_take, minutes, quiet_phrase)

    rows = {}
    for name, command in (
            ("process --plot", [cli, "process", take, os.path.join(folder, "out.wav"), "--plot",
                                os.path.join(folder, "levels.png")]),
            ("learn --plot (read to its end)", [cli, "learn", quiet_take, "--plot", os.path.join(folder, "learn.png")]),
            ("learn --together (3 takes)", [cli, "learn", "--together", take, take, take])):
        rows[name] = measure_alone(command)
    for name in ("take.wav", "quiet.wav", "out.wav"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            os.remove(path)
    return rows


def measure_alone(command):
    """One command's peak, in a fresh Python child, so earlier runs do not count."""
    probe = ("import resource,subprocess,sys;"
             "subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL);"
             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    start = time.monotonic()
    peak = subprocess.run([sys.executable, "-c", probe] + command, check=True, capture_output=True).stdout
    return int(peak) / 1024.0, time.monotonic() - start


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    cli = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="moray-memory-")
    os.makedirs(folder, exist_ok=True)
    lengths = ((1, "1 min"), (60, "1 h"), (180, "3 h"))
    table = {label: measure(cli, folder, minutes) for minutes, label in lengths}

    print("moray-cli's largest resident set (MiB) and time (s), mono 48 kHz 16-bit takes")
    print("| command | " + " | ".join(label for _, label in lengths) + " |")
    print("|---|" + "---:|" * len(lengths))
    for name in table["1 min"]:
        cells = ["%.0f MiB, %.0f s" % table[label][name] for _, label in lengths]
        print("| `%s` | %s |" % (name, " | ".join(cells)))


if __name__ == "__main__":
    main()
