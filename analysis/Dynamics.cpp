/*
 * Turns mono samples into dynamics figures in two stages. Meter::add feeds each block to two
 * collectors in State: one sums squares and peaks over short windows, the other drives libebur128
 * and reads a loudness at each hop. Meter::result then reduces those series to quantiles, spreads
 * and slopes, leaving a figure unset where there is too little to measure. Part-filled windows
 * stay in State between calls, so the window figures do not depend on how a track is cut into
 * blocks. distance and apart compare two finished results.
 */
#include "analysis/Dynamics.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dynamics
{
namespace
{
// Also the mark of silence: measureCrest drops windows whose level is not above it.
constexpr double floorDb = -120.0;

// Short-term loudness, as EBU Tech 3342 reads it: every 100 ms, once 3 s are in.
constexpr double shortTermHopSeconds = 0.1, shortTermWindowSeconds = 3.0;
constexpr double absoluteGateLufs = -70.0, relativeGateLu = -20.0;

// Crest factor over 50 ms windows, those within 30 dB of the loud ones.
constexpr double crestWindowSeconds = 0.05, crestRangeDb = 30.0;

// Notes: a rise of 9 dB within 40 ms, at most 40 dB below the loud frames,
// 60 ms after the last; the body 30 to 130 ms in, the attack the first
// 20 ms, the decay's late level 200 to 280 ms in.
constexpr double noteRiseDb = 9.0, noteRangeDb = 40.0;
// Counted in hops of Meter::hopSeconds, so changing that hop changes all the times below.
constexpr int riseHops = 8, noteGapHops = 12;
constexpr int attackFirstHop = 0, attackLastHop = 4;
constexpr int bodyFirstHop = 6, bodyLastHop = 26;
constexpr int lateFirstHop = 40, lateLastHop = 56;
constexpr int fewestNotes = 4, fewestDecays = 3;

// Takes a power, not an amplitude, hence the factor 10: 0.01 gives -20 dB.
double toDb (double power)
{
    return power > 0.0 ? std::max (floorDb, 10.0 * std::log10 (power)) : floorDb;
}

/** The p-quantile (0 to 1) of the values, linearly between ranks. */
double quantile (std::vector<double> values, double p)
{
    // `values` is a copy, so the caller's series stays in time order. It must not be empty, or
    // size() - 1 wraps round.
    std::sort (values.begin(), values.end());
    // With four values and p = 0.5 the position is 1.5, halfway between ranks 1 and 2.
    const auto position = p * static_cast<double> (values.size() - 1);
    const auto below = static_cast<std::size_t> (std::floor (position));
    const auto above = std::min (below + 1, values.size() - 1);
    return values[below] + (position - static_cast<double> (below)) * (values[above] - values[below]);
}

/** The mean power of the frames from `first` to `last` (inclusive), in dB. */
double meanLevelDb (const std::vector<double>& framePower, std::size_t first, std::size_t last)
{
    // Powers are averaged before the logarithm, so loud frames weigh more than in a mean of dB
    // values. The caller keeps `last` inside the series.
    double sum = 0.0;
    for (auto i = first; i <= last; ++i)
        sum += framePower[i];
    return toDb (sum / static_cast<double> (last - first + 1));
}
} // namespace

struct Meter::State
{
    double rate = 0.0;
    ebur128_state* loudness = nullptr;
    std::size_t added = 0;

    std::size_t shortTermHop = 0, shortTermFirst = 0, sinceShortTerm = 0;
    std::vector<double> shortTerm;

    std::size_t crestWindow = 0, inCrest = 0;
    double crestPeak = 0.0, crestSquares = 0.0;
    // One entry each per window, so an index means the same window in both.
    std::vector<double> crestDb, crestLevelDb;

    std::size_t hop = 0, inHop = 0;
    // A frame is two neighbouring hops; keeping the previous sum means each sample is squared and
    // added only once.
    double hopSquares = 0.0, previousHopSquares = 0.0;
    bool havePreviousHop = false;
    std::vector<double> framePower; ///< mean square of each 10 ms frame, 5 ms apart

    ~State()
    {
        // Still null if the Meter constructor throws before ebur128_init has succeeded.
        if (loudness != nullptr)
            ebur128_destroy (&loudness);
    }

    void measureWindows (const float* samples, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            const double x = samples[i];
            const double square = x * x;

            crestPeak = std::max (crestPeak, std::abs (x));
            crestSquares += square;
            if (++inCrest == crestWindow)
            {
                const auto meanSquare = crestSquares / static_cast<double> (crestWindow);
                crestLevelDb.push_back (toDb (meanSquare));
                // Peak over mean square: a steady sine gives about 3 dB. A silent window has no
                // ratio, so 0 holds its place and keeps the two series in step.
                crestDb.push_back (meanSquare > 0.0 ? toDb (crestPeak * crestPeak) - toDb (meanSquare) : 0.0);
                crestPeak = crestSquares = 0.0;
                inCrest = 0;
            }

            hopSquares += square;
            if (++inHop == hop)
            {
                // The first hop has no predecessor, so frame i covers hops i and i + 1.
                if (havePreviousHop)
                    framePower.push_back ((previousHopSquares + hopSquares) / static_cast<double> (2 * hop));
                previousHopSquares = hopSquares;
                havePreviousHop = true;
                hopSquares = 0.0;
                inHop = 0;
            }
        }
    }

    void measureLoudness (const float* samples, std::size_t n)
    {
        while (n > 0)
        {
            // Stops at the next hop, so the loudness is read at even spacing however large the
            // block. At 48 kHz, 1800 samples after a reading, at most 3000 are taken.
            const auto take = std::min (n, shortTermHop - sinceShortTerm);
            if (ebur128_add_frames_float (loudness, samples, take) != EBUR128_SUCCESS)
                throw std::runtime_error ("measuring the loudness failed (out of memory?)");

            samples += take;
            n -= take;
            added += take;
            sinceShortTerm += take;

            if (sinceShortTerm == shortTermHop)
            {
                sinceShortTerm = 0;
                double value = 0.0;
                // Silence reads as minus infinity, which would spoil the quantiles, so only finite
                // values are kept.
                if (added >= shortTermFirst && ebur128_loudness_shortterm (loudness, &value) == EBUR128_SUCCESS
                    && std::isfinite (value))
                    shortTerm.push_back (value);
            }
        }
    }
};

Meter::Meter (double sampleRate) : state (std::make_unique<State>())
{
    // Written as a negation so that NaN is refused too.
    if (! (sampleRate >= 8000.0))
        throw std::invalid_argument ("dynamics are measured at 8000 Hz and above");

    auto& s = *state;
    s.rate = sampleRate;
    // With the histogram mode libebur128 counts blocks by loudness instead of keeping each one, so
    // its memory does not grow with the track.
    s.loudness = ebur128_init (1, static_cast<unsigned long> (std::lround (sampleRate)),
                               EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM);
    if (s.loudness == nullptr)
        throw std::runtime_error ("measuring the loudness failed (out of memory?)");

    const auto samplesIn = [sampleRate] (double seconds)
    { return static_cast<std::size_t> (std::lround (seconds * sampleRate)); };
    s.shortTermHop = samplesIn (shortTermHopSeconds);
    s.shortTermFirst = samplesIn (shortTermWindowSeconds);
    s.crestWindow = samplesIn (crestWindowSeconds);
    s.hop = samplesIn (hopSeconds);
}

// Defined here because unique_ptr needs the complete State to destroy it. A moved-from meter has
// no state and may only be destroyed or assigned to.
Meter::~Meter() = default;
Meter::Meter (Meter&&) noexcept = default;
Meter& Meter::operator= (Meter&&) noexcept = default;

void Meter::add (const float* samples, std::size_t numSamples)
{
    state->measureWindows (samples, numSamples);
    state->measureLoudness (samples, numSamples);
}

namespace
{
void measureShortTerm (const std::vector<double>& shortTerm, double integrated, Figures& figures)
{
    // Both gates must pass. At -18 LUFS integrated the relative gate is -38 and decides; at -55 it
    // would be -75, so the absolute -70 does.
    for (const auto value : shortTerm)
        if (value >= absoluteGateLufs && value >= integrated + relativeGateLu)
            figures.shortTermSpread.push_back (value - integrated);

    if (figures.shortTermSpread.empty())
        return;

    figures.values[shortTermLow] = quantile (figures.shortTermSpread, 0.10);
    figures.values[shortTermMiddle] = quantile (figures.shortTermSpread, 0.50);
    figures.values[shortTermHigh] = quantile (figures.shortTermSpread, 0.95);
}

void measureCrest (const std::vector<double>& crestDb, const std::vector<double>& levelDb, Figures& figures)
{
    if (levelDb.empty())
        return;

    // A high percentile rather than the maximum, so one stray burst does not move the gate. At -15
    // dB, windows from -45 dB up count.
    const auto loud = quantile (levelDb, 0.95);
    std::vector<double> counted;
    for (std::size_t i = 0; i < crestDb.size(); ++i)
        if (levelDb[i] > floorDb && levelDb[i] >= loud - crestRangeDb)
            counted.push_back (crestDb[i]);

    if (counted.empty())
        return;

    figures.values[crestMedian] = quantile (counted, 0.5);
    figures.values[crestHigh] = quantile (counted, 0.9);
}

/** The frames where a note starts: a rise of noteRiseDb within riseHops
    frames, to a level no more than noteRangeDb below the loud frames.
*/
std::vector<std::size_t> findOnsets (const std::vector<double>& levelDb)
{
    std::vector<std::size_t> onsets;
    if (levelDb.empty())
        return onsets;

    const auto gate = std::max (absoluteGateLufs, quantile (levelDb, 0.95) - noteRangeDb);
    // Starting here keeps i - riseHops from wrapping below zero; the first 8 frames only serve as
    // the level to rise from.
    std::size_t next = riseHops;

    for (auto i = next; i < levelDb.size(); ++i)
    {
        if (i < next || levelDb[i] < gate)
            continue;

        // Measured from the lowest of the 8 frames before, so a gradual rise counts as well as a
        // jump: -50 dB to -41 dB is enough.
        const auto lowest = *std::min_element (levelDb.begin() + static_cast<long> (i - riseHops),
                                               levelDb.begin() + static_cast<long> (i));
        if (levelDb[i] - lowest >= noteRiseDb)
        {
            onsets.push_back (i);
            // A slow attack could otherwise pass the test frame after frame. After an onset at 100
            // the next can be at 112.
            next = i + noteGapHops;
        }
    }

    return onsets;
}

void measureNotes (const std::vector<double>& framePower, const std::vector<std::size_t>* given, Figures& figures)
{
    std::vector<double> levelDb (framePower.size());
    std::transform (framePower.begin(), framePower.end(), levelDb.begin(), toDb);

    figures.onsets = given != nullptr ? *given : findOnsets (levelDb);
    const auto& onsets = figures.onsets;
    std::vector<double> bodies, overshoots, decays;

    for (std::size_t n = 0; n < onsets.size(); ++n)
    {
        const auto start = onsets[n];
        // Given onsets may come from a longer track, so the end is held to this series; a start
        // beyond it then fails the next test.
        const auto end = std::min (n + 1 < onsets.size() ? onsets[n + 1] : framePower.size(), framePower.size());
        // The last body frame is included, so a note needs 27 frames. Shorter ones stay in
        // figures.onsets but not in figures.notes.
        if (start + bodyLastHop >= end)
            continue;

        const auto body = meanLevelDb (framePower, start + bodyFirstHop, start + bodyLastHop);
        const auto attack = *std::max_element (levelDb.begin() + static_cast<long> (start + attackFirstHop),
                                               levelDb.begin() + static_cast<long> (start + attackLastHop + 1));
        bodies.push_back (body);
        overshoots.push_back (attack - body);

        if (start + lateLastHop < end)
        {
            const auto late = meanLevelDb (framePower, start + lateFirstHop, start + lateLastHop);
            // From middle to middle: hop 48 less hop 16 is 32 hops, or 0.16 s. A late level 8 dB
            // below the body gives -50 dB/s.
            const auto apartSeconds =
                (lateFirstHop + lateLastHop - bodyFirstHop - bodyLastHop) * 0.5 * Meter::hopSeconds;
            decays.push_back ((late - body) / apartSeconds);
        }
    }

    figures.notes = static_cast<int> (bodies.size());
    if (bodies.empty())
        return;

    const auto loudest = *std::max_element (bodies.begin(), bodies.end());
    for (const auto body : bodies)
        figures.noteLevels.push_back (body - loudest);

    if (static_cast<int> (bodies.size()) >= fewestNotes)
    {
        double mean = 0.0, squares = 0.0;
        for (const auto body : bodies)
            mean += body;
        mean /= static_cast<double> (bodies.size());
        for (const auto body : bodies)
            squares += (body - mean) * (body - mean);

        // The standard deviation over all the notes: bodies of -20, -22, -20 and -22 dB give 1 dB.
        figures.values[noteSpread] = std::sqrt (squares / static_cast<double> (bodies.size()));
        figures.values[attackOvershoot] = quantile (overshoots, 0.5);
    }

    // Counted apart from the bodies, since a note can be long enough for a body but too short for
    // a late level.
    if (static_cast<int> (decays.size()) >= fewestDecays)
        figures.values[noteDecay] = quantile (decays, 0.5);
}
} // namespace

// Reads the series without clearing them, so more samples can be added afterwards. Windows still
// being filled are left out.
Figures Meter::result (const std::vector<std::size_t>* noteOnsets) const
{
    const auto& s = *state;
    Figures figures;
    figures.seconds = static_cast<double> (s.added) / s.rate;

    double value = 0.0;
    if (ebur128_loudness_global (s.loudness, &value) == EBUR128_SUCCESS && std::isfinite (value))
        figures.integratedLufs = value;

    // Silence has no integrated loudness to measure against, so only `seconds` is set, even when
    // onsets are given.
    if (! figures.integratedLufs)
        return figures;

    if (ebur128_loudness_range (s.loudness, &value) == EBUR128_SUCCESS && std::isfinite (value)
        && ! s.shortTerm.empty())
        figures.values[loudnessRange] = value;

    measureShortTerm (s.shortTerm, *figures.integratedLufs, figures);
    measureCrest (s.crestDb, s.crestLevelDb, figures);
    measureNotes (s.framePower, noteOnsets, figures);
    return figures;
}

Figures measure (const float* samples, std::size_t numSamples, double sampleRate)
{
    Meter meter (sampleRate);
    meter.add (samples, numSamples);
    return meter.result();
}

double distance (const Figures& a, const Figures& b)
{
    double sum = 0.0;
    int counted = 0;

    for (std::size_t i = 0; i < count; ++i)
        if (a.values[i] && b.values[i])
        {
            // Figures 1 LU and 20 dB/s apart, with scales 1 and 10, are steps of 1 and 2, so the
            // distance is sqrt (5 / 2), about 1.58.
            const auto step = (*a.values[i] - *b.values[i]) / all[i].scale;
            sum += step * step;
            ++counted;
        }

    return counted > 0 ? std::sqrt (sum / counted) : 0.0;
}

std::vector<Index> apart (const Figures& a, const Figures& b)
{
    std::vector<Index> found;
    // A difference of exactly one scale is not listed. The result follows the order of Index.
    for (std::size_t i = 0; i < count; ++i)
        if (a.values[i] && b.values[i] && std::abs (*a.values[i] - *b.values[i]) > all[i].scale)
            found.push_back (static_cast<Index> (i));
    return found;
}
} // namespace dynamics
