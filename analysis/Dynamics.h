#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

/** The dynamics of a bass track, measured on one channel: how far its
    loudness spreads, how peaky its short windows are, how even its notes
    are, how much of each attack gets through and how its notes decay.
    Every figure is a ratio of levels or a time, so none changes when the
    track is made louder or quieter; docs/dynamics.md defines each.
*/
namespace dynamics
{
/** The descriptors, in the order of the table below. */
enum Index : std::size_t
{
    loudnessRange,
    shortTermLow,
    shortTermMiddle,
    shortTermHigh,
    crestMedian,
    crestHigh,
    noteSpread,
    attackOvershoot,
    noteDecay,
    count
};

/** How each is named and weighed: `scale` is the difference that counts as
    one unit of distance (a just audible step, about).
*/
struct Descriptor
{
    const char* key;  ///< in JSON, e.g. "loudnessRange"
    const char* name; ///< in reports, e.g. "Loudness range"
    const char* unit; ///< "LU", "dB" or "dB/s"
    double scale;
};

inline constexpr std::array<Descriptor, count> all { {
    { "loudnessRange", "Loudness range", "LU", 1.0 },
    { "shortTermP10", "Short-term, 10th pct", "LU", 1.0 },
    { "shortTermP50", "Short-term, median", "LU", 1.0 },
    { "shortTermP95", "Short-term, 95th pct", "LU", 1.0 },
    { "crestMedian", "Crest, median", "dB", 1.0 },
    { "crestP90", "Crest, 90th pct", "dB", 1.0 },
    { "noteSpread", "Note levels, spread", "dB", 1.0 },
    { "attackOvershoot", "Attack overshoot", "dB", 1.0 },
    { "noteDecay", "Note decay", "dB/s", 10.0 },
} };

/** A track's figures; one is missing where the track holds nothing to
    measure it on (no note long enough to decay, say).
*/
struct Figures
{
    std::array<std::optional<double>, count> values {};
    std::optional<double> integratedLufs; ///< the one figure that follows the level
    int notes = 0;
    double seconds = 0.0;

    /** The short-term loudness values the spread is taken from, less the
        integrated loudness (LU), and each note's level (dB relative to the
        loudest): what a picture of the figures draws.
    */
    std::vector<double> shortTermSpread, noteLevels;

    /** Where the notes start, in hops of the level series (hopSeconds). */
    std::vector<std::size_t> onsets;
};

/** Measures a track block by block, so a track of any length costs the
    memory of its per-window figures only (about 2 kB a second).
*/
class Meter
{
public:
    /** Rates of 8000 Hz and above: below that, loudness has no meaning. */
    explicit Meter (double sampleRate);
    ~Meter();
    Meter (Meter&&) noexcept;
    Meter& operator= (Meter&&) noexcept;

    void add (const float* samples, std::size_t numSamples);

    /** The figures. The notes are found in the track, or taken from
        `noteOnsets` (another track's Figures::onsets): Moray adds no delay,
        so a take and Moray's output of it have their notes in the same
        places, and each setting is then measured on the same notes, however
        much it flattens their attacks.
    */
    Figures result (const std::vector<std::size_t>* noteOnsets = nullptr) const;

    /** Frame length and hop of the level series notes are found in. */
    static constexpr double frameSeconds = 0.010, hopSeconds = 0.005;

private:
    struct State;
    std::unique_ptr<State> state;
};

/** The figures of a whole buffer. */
Figures measure (const float* samples, std::size_t numSamples, double sampleRate);

/** The distance between two tracks' dynamics: the root mean square of the
    differences of the figures both have, each divided by its scale. 0 for
    the same dynamics; about 1 where every figure is a step apart.
*/
double distance (const Figures& a, const Figures& b);

/** The figures whose difference is over one scale step. */
std::vector<Index> apart (const Figures& a, const Figures& b);
} // namespace dynamics
