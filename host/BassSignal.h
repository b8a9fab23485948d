#pragma once

#include <vector>

/** Deterministic bass-guitar-like test material at any sample rate.

    Each note is a plucked string: a handful of harmonics with a decay that
    grows with frequency, shaped by an onset whose length and bite depend on
    the playing style (a soft finger pluck, a sharp slap with extra high
    partials, a pick attack in between).
*/
namespace bass
{
enum class Style
{
    finger,
    slap,
    pick
};

struct Phrase
{
    Style style = Style::finger;
    double sampleRate = 48000.0;
    double seconds = 10.0;
    double notesPerSecond = 3.0;
    float peak = 0.5f; ///< linear peak of the loudest notes
    unsigned seed = 1;
};

/** The phrase as one channel of samples. */
std::vector<float> render (const Phrase& phrase);

/** The phrase played with dynamics, as a player digs in and eases off: in
    3 s sections at levels up to 12 dB below its peak, the same each time.
*/
std::vector<float> renderWithDynamics (const Phrase& phrase);
} // namespace bass
