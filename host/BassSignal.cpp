/*
 * Renders notes back to back into one channel, each a sum of decaying sine harmonics. Pitch and
 * velocity come from a generator started at the phrase's seed, so equal phrases give equal
 * samples. The dynamics version scales the finished render section by section.
 */
#include "host/BassSignal.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace bass
{
namespace
{
struct StyleShape
{
    double attackSeconds; ///< time for the onset to reach full level
    double brightness;    ///< weight of the upper harmonics
    double decayPerSecond;
    int harmonics;
};

StyleShape shapeOf (Style style)
{
    switch (style)
    {
        case Style::slap: return { 0.0015, 0.9, 3.5, 12 };
        case Style::pick: return { 0.004, 0.6, 2.5, 9 };
        case Style::finger: break;
    }
    // Finger leaves the switch by break and lands here, as would a value outside the enum.
    return { 0.012, 0.35, 1.8, 6 };
}

/** A small linear congruential generator, so every platform gets the same notes. */
struct Random
{
    unsigned state;
    double next()
    {
        // Unsigned overflow wraps by definition, which the generator relies on. The low 8 bits are
        // dropped because they vary least well, leaving a result from 0 up to but not including 1.
        state = state * 1664525u + 1013904223u;
        return static_cast<double> (state >> 8) / static_cast<double> (1u << 24);
    }
};
} // namespace

std::vector<float> render (const Phrase& phrase)
{
    constexpr double twoPi = 6.283185307179586;
    const auto shape = shapeOf (phrase.style);
    const auto total = static_cast<size_t> (phrase.seconds * phrase.sampleRate);
    // At 48000 Hz and 3 notes per second this is 16000 samples. It must be at least 1, or the loop
    // below would not advance.
    const auto noteLength = static_cast<size_t> (phrase.sampleRate / phrase.notesPerSecond);
    const double nyquist = phrase.sampleRate * 0.5;
    const double notes[] = { 41.2, 55.0, 61.7, 73.4, 82.4, 98.0, 110.0 }; // E1 up to A2

    std::vector<float> out (total, 0.0f);
    Random random { phrase.seed };

    for (size_t start = 0; start < total; start += noteLength)
    {
        // Pitch is drawn before velocity; swapping the two draws would change the material. A draw
        // of 0.5 gives index 3, 73.4 Hz.
        const double f0 = notes[static_cast<size_t> (random.next() * 7.0) % 7];
        const double velocity = 0.6 + 0.4 * random.next();
        const size_t end = std::min (total, start + noteLength);

        for (size_t i = start; i < end; ++i)
        {
            const double t = static_cast<double> (i - start) / phrase.sampleRate;
            const double onset = std::min (1.0, t / shape.attackSeconds);
            double sample = 0.0;

            // Harmonics at or above Nyquist would alias, so they are left out: at 2000 Hz a 110 Hz
            // note stops after its ninth, 990 Hz.
            for (int h = 1; h <= shape.harmonics && f0 * h < nyquist; ++h)
            {
                const double weight = std::pow (shape.brightness, h - 1) / h;
                // Higher harmonics die sooner: for finger, the first decays at 1.8 per second and
                // the sixth at 4.5.
                const double decay = std::exp (-shape.decayPerSecond * (1.0 + 0.3 * (h - 1)) * t);
                sample += weight * decay * std::sin (twoPi * f0 * h * t);
            }

            // Let the note go quietly before the next one, like a muted string.
            const double tail = std::min (1.0, static_cast<double> (end - i) / (0.01 * phrase.sampleRate));
            out[i] = static_cast<float> (0.6 * phrase.peak * velocity * onset * tail * sample);
        }
    }

    return out;
}

std::vector<float> renderWithDynamics (const Phrase& phrase)
{
    constexpr double sectionSeconds = 3.0;
    constexpr double sectionGainsDb[] { 0.0, -9.0, -3.0, -12.0, -6.0, -1.0, -10.0, -4.0 };
    const auto sectionLength = static_cast<size_t> (sectionSeconds * phrase.sampleRate);

    auto samples = render (phrase);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // The eight gains repeat every 24 s. At 48000 Hz, sample 144000 starts the second section,
        // at -9 dB or about 0.355.
        const auto db = sectionGainsDb[(i / sectionLength) % std::size (sectionGainsDb)];
        samples[i] *= static_cast<float> (std::pow (10.0, db / 20.0));
    }
    return samples;
}
} // namespace bass
