#pragma once

#include "host/BassSignal.h"

#include <cstdio>
#include <vector>

namespace bench
{
/** The take every benchmark runs: a finger line on the left channel and a
    pick line on the right, the same samples on every run. */
struct StereoBass
{
    std::vector<float> left, right;
};

inline StereoBass stereoBass (double sampleRate, double seconds)
{
    return { bass::render ({ bass::Style::finger, sampleRate, seconds, 3.0, 0.7f, 11 }),
             bass::render ({ bass::Style::pick, sampleRate, seconds, 4.0, 0.6f, 23 }) };
}

/** The heading of a table of costs per second of audio at the block sizes
    64 and 512, at the settings the peer benchmarks match. */
inline void printMatchedCostHeading (const char* through, double seconds)
{
    std::printf ("%s, stereo, 48 kHz, %.0f s of bass, -30 dB, 4:1, 5 ms, 80 ms, no make-up;\n"
                 "CPU per second of audio (median of 15 rounds, side by side)\n",
                 through, seconds);
    std::printf ("%-26s %9s %9s %9s\n", "", "64", "512", "64/512");
}
} // namespace bench
