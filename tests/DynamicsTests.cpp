// The dynamics figures `learn --match` compares, on signals whose figures
// are known by construction, and the search on a distance whose minimum is
// known.

#include "analysis/Dynamics.h"
#include "analysis/MatchSearch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>

namespace
{
// The generator and the meter share this rate, so durations and frequencies in seconds and hertz
// mean the same to both.
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

/** Notes of a 110 Hz tone, each `seconds` long after 50 ms of silence, at
    the given levels (dB), decaying at `decayDbPerS`, their first 15 ms
    `attackDb` louder than the rest.
*/
std::vector<float> notes (const std::vector<double>& levelsDb, double seconds, double decayDbPerS = 0.0,
                          double attackDb = 0.0)
{
    std::vector<float> out;
    for (const auto level : levelsDb)
    {
        // The gap comes before every note, the first included: 0.05 s at 48 kHz is 2400 zero
        // samples. It separates notes of equal level.
        out.insert (out.end(), static_cast<size_t> (0.05 * rate), 0.0f);
        const auto length = static_cast<int> (seconds * rate);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            // Level 0 peaks at -12 dB, about 0.25 of full scale, so a 6 dB attack still reaches
            // only about 0.5 and cannot clip. The time restarts at zero with each note, and with
            // it the decay, the attack and the phase of the sine.
            const double db = level - 12.0 + decayDbPerS * t + (t < 0.015 ? attackDb : 0.0);
            out.push_back (static_cast<float> (std::pow (10.0, db / 20.0) * std::sin (2.0 * pi * 110.0 * t)));
        }
    }
    return out;
}

// The whole pattern repeats in order: { 0, -6 } taken 12 times gives 24 alternating levels, not 12
// of each in a row.
std::vector<double> repeated (std::vector<double> pattern, int times)
{
    std::vector<double> all;
    for (int i = 0; i < times; ++i)
        all.insert (all.end(), pattern.begin(), pattern.end());
    return all;
}

dynamics::Figures measure (const std::vector<float>& samples)
{
    return dynamics::measure (samples.data(), samples.size(), rate);
}

// The expectation does not stop the test, so a missing figure comes back as NaN. Every EXPECT_NEAR
// on it then fails too, and no empty optional is read.
double figure (const dynamics::Figures& figures, dynamics::Index index)
{
    EXPECT_TRUE (figures.values[index].has_value()) << dynamics::all[index].key;
    return figures.values[index].value_or (NAN);
}
} // namespace

TEST (Dynamics, NotesAreFoundAndTheirSpreadAttackAndDecayMeasured)
{
    struct Case
    {
        const char* what;
        std::vector<double> levels;
        double decay, attack;
        double spread, overshoot, noteDecay;
    };
    // Levels of 0 and -6 dB lie 3 dB either side of their middle, hence a spread of 3. The
    // decaying notes have no added attack, yet they start louder than they go on, so an overshoot
    // is expected there as well.
    const Case cases[] {
        { "even notes", repeated ({ 0.0 }, 24), 0.0, 0.0, 0.0, 0.0, 0.0 },
        { "loud and soft in turn", repeated ({ 0.0, -6.0 }, 12), 0.0, 0.0, 3.0, 0.0, 0.0 },
        { "decaying at 20 dB/s", repeated ({ 0.0 }, 24), -20.0, 0.0, 0.0, 1.4, -20.0 },
        { "attacks 6 dB over the note", repeated ({ 0.0 }, 24), 0.0, 6.0, 0.0, 6.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto figures = measure (notes (c.levels, 0.45, c.decay, c.attack));
        EXPECT_EQ (figures.notes, static_cast<int> (c.levels.size()));
        EXPECT_NEAR (figure (figures, dynamics::noteSpread), c.spread, 0.15);
        EXPECT_NEAR (figure (figures, dynamics::attackOvershoot), c.overshoot, 0.5);
        EXPECT_NEAR (figure (figures, dynamics::noteDecay), c.noteDecay, 1.0);
    }
}

TEST (Dynamics, ASteadyToneHasNoRangeAndASineItsCrest)
{
    std::vector<float> sine (static_cast<size_t> (20.0 * rate)), square (sine.size());
    for (size_t i = 0; i < sine.size(); ++i)
    {
        sine[i] = static_cast<float> (0.25 * std::sin (2.0 * pi * 100.0 * static_cast<double> (i) / rate));
        // The square wave keeps the sine's sign at a constant magnitude, so its peak equals its
        // RMS and its crest is 0 dB.
        square[i] = sine[i] >= 0.0f ? 0.25f : -0.25f;
    }

    const auto steady = measure (sine);
    EXPECT_NEAR (figure (steady, dynamics::loudnessRange), 0.0, 0.1);
    // Zero is expected although the tone is far below full scale: these figures are relative, not
    // absolute loudness.
    for (const auto index : { dynamics::shortTermLow, dynamics::shortTermMiddle, dynamics::shortTermHigh })
        EXPECT_NEAR (figure (steady, index), 0.0, 0.1) << dynamics::all[index].key;
    // A sine's peak is the square root of two times its RMS, about 3.01 dB.
    EXPECT_NEAR (figure (steady, dynamics::crestMedian), 20.0 * std::log10 (std::sqrt (2.0)), 0.05);
    EXPECT_NEAR (figure (measure (square), dynamics::crestHigh), 0.0, 0.05);
}

TEST (Dynamics, TwoLevelsTenDecibelsApartSpreadTheShortTermLoudnessByTen)
{
    // 20 s at each level: the quantiles sit on the two plateaus.
    std::vector<float> two (static_cast<size_t> (40.0 * rate));
    for (size_t i = 0; i < two.size(); ++i)
        two[i] = static_cast<float> ((i < two.size() / 2 ? 0.3 : 0.3 / std::sqrt (10.0))
                                     * std::sin (2.0 * pi * 100.0 * static_cast<double> (i) / rate));

    const auto figures = measure (two);
    EXPECT_NEAR (figure (figures, dynamics::shortTermHigh) - figure (figures, dynamics::shortTermLow), 10.0, 0.2);
    EXPECT_NEAR (figure (figures, dynamics::loudnessRange), 10.0, 0.5);
}

TEST (Dynamics, EveryFigureButTheLoudnessIgnoresTheLevel)
{
    auto loud = notes (repeated ({ 0.0, -4.0, -9.0 }, 8), 0.4, -10.0, 3.0);
    auto quiet = loud;
    for (auto& sample : quiet)
        sample *= 0.25f;

    const auto a = measure (loud), b = measure (quiet);
    // A factor of 0.25 lowers the level by 20 log10(4), about 12.04 dB, and only the integrated
    // loudness may show it.
    EXPECT_NEAR (*a.integratedLufs - *b.integratedLufs, 20.0 * std::log10 (4.0), 0.01);
    EXPECT_EQ (a.notes, b.notes);
    for (std::size_t i = 0; i < dynamics::count; ++i)
        EXPECT_NEAR (figure (a, static_cast<dynamics::Index> (i)), figure (b, static_cast<dynamics::Index> (i)), 0.1)
            << dynamics::all[i].key;
    EXPECT_LT (dynamics::distance (a, b), 0.05);
}

TEST (Dynamics, SilenceAndTooFewNotesMeasureNothingOfThem)
{
    const std::vector<float> silence (static_cast<size_t> (10.0 * rate), 0.0f);
    const auto nothing = measure (silence);
    // Silence gives empty optionals, not zeros, so it cannot pass for a measured value.
    EXPECT_FALSE (nothing.integratedLufs);
    for (const auto& value : nothing.values)
        EXPECT_FALSE (value);

    // Three notes are counted but are too few for a spread, while their nine seconds of signal
    // still give a loudness range.
    const auto three = measure (notes ({ 0.0, -3.0, -6.0 }, 3.0));
    EXPECT_EQ (three.notes, 3);
    EXPECT_FALSE (three.values[dynamics::noteSpread]);
    EXPECT_TRUE (three.values[dynamics::loudnessRange]);

    EXPECT_THROW (dynamics::Meter (4000.0), std::invalid_argument);
}

TEST (MatchSearch, FindsTheKnownMinimumAndAnyNumberOfWorkersFindsTheSame)
{
    // A distance whose minimum is at -33 dB, 5:1, 2 ms, 300 ms, AUTO release off.
    const auto distance = [] (const match::Setting& s, int)
    {
        // Each term is zero at the minimum. Ratio and times count by proportion: 2.5:1 and 10:1
        // are equally far from 5:1, at about 0.69.
        const auto a = (s.thresholdDb + 33.0) / 6.0, b = std::log (s.ratio / 5.0), c = std::log (s.attackMs / 2.0),
                   d = std::log (s.releaseMs / 300.0);
        return std::sqrt (a * a + b * b + c * c + d * d) + (s.autoRelease ? 0.5 : 0.0);
    };

    // The start is far off in every setting, at a distance of about 5.2, with AUTO release on, so
    // the search must also flip the switch.
    const match::Setting learned { -18.0, 2.0, 80.0, 100.0, true };
    const auto one = match::search (learned, distance, 1, { 400, {} });
    EXPECT_LT (one.best.distance, 0.02);
    EXPECT_FALSE (one.best.setting.autoRelease);
    // The learned setting is scored after rounding, so the expected value is rounded too.
    EXPECT_NEAR (one.learned.distance, distance (learned.rounded(), 0), 1e-12);
    EXPECT_LE (one.evaluations, 400);

    const auto four = match::search (learned, distance, 4, { 400, {} });
    EXPECT_TRUE (four.best.setting == one.best.setting);
    // Exact equality is intended: the number of workers may change neither the chosen setting nor
    // the count of evaluations.
    EXPECT_EQ (four.best.distance, one.best.distance);
    EXPECT_EQ (four.evaluations, one.evaluations);
}

TEST (MatchSearch, AFailedEvaluationEndsTheSearchWithItsError)
{
    std::atomic<int> calls { 0 };
    const auto failing = [&calls] (const match::Setting&, int) -> double
    {
        // The atomic increment lets exactly one call see 20, whichever worker makes it. Other
        // calls return normally, so the search itself must carry the error to its caller.
        if (++calls == 20)
            throw std::runtime_error ("the plug-in stopped");
        return 1.0;
    };
    EXPECT_THROW (match::search ({}, failing, 3, { 200, {} }), std::runtime_error);
}
