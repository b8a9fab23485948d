/*
 * Feeds made-up capture statistics to deriveSuggestion and checks the compressor settings it
 * returns. A helper turns a wanted RMS level and crest factor into statistics, and a table pairs
 * these with modes and expected settings. The second test spoils a field or lowers the level and
 * expects no suggestion, with near misses that must still succeed.
 */
#include "dsp/CompressorControl.h"
#include "dsp/SuggestionRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
// Unscoped, like the two enums below, so that the names convert to the int modes deriveSuggestion
// is given.
enum Comp
{
    soft,
    normal,
    hard
};
enum Style
{
    finger,
    slap,
    pick
};
enum Attack
{
    fast,
    medium,
    slow
};

/** Statistics of a capture with this RMS level and crest factor (dB). The peak
    is nudged float by float until the crest computed from it is exact, so
    that boundary cases land on their boundary.
*/
CaptureStatistics capture (float rmsDb, float crestDb, int transients = 0, float totalRiseMs = 0.0f)
{
    constexpr std::int64_t samples = 48000;
    const double rms = std::pow (10.0, rmsDb / 20.0);
    // Goes through the same float conversion as the peak instead of reusing rmsDb, so its rounding
    // is part of the crest being matched.
    const float measuredRmsDb = CompressorControl::gainToDb (static_cast<float> (rms));

    float peak = static_cast<float> (rms * std::pow (10.0, crestDb / 20.0));
    // When no float gives exactly crestDb, the search would hop between neighbours for ever; after
    // 4096 steps the last peak is kept.
    for (int step = 0; step < 4096; ++step)
    {
        const float crest = CompressorControl::gainToDb (peak) - measuredRmsDb;
        if (crest == crestDb)
            break;
        peak = std::nextafter (peak, crest < crestDb ? 2.0f * peak : 0.0f);
    }

    // The sum of squares is the mean square times the sample count: -20 dB gives 0.01 * 48000 =
    // 480.
    return { rms * rms * samples, samples, peak, static_cast<int> (samples), transients, totalRiseMs };
}

struct Case
{
    const char* what;
    CaptureStatistics statistics;
    int comp, style, attack;
    std::optional<SuggestedSettings> expected;
};
} // namespace

TEST (Suggestion, RulesForEveryModeAndBoundary)
{
    const auto worked = capture (-20.0f, 14.0f, 10, 80.0f);

    // In the worked capture 80 ms of rise over 10 onsets gives the 8 ms attack, which FAST halves
    // to 4. HARD takes the threshold to -20 * 1.25 = -25, SOFT to -20 * 0.8 = -16. With two onsets
    // the mean rise is not used and the crest decides: 15 ms at 15 dB, 5 ms just above. Results
    // are held at limits: 300 ms doubled by SLOW stops at 100, and -55 * 1.25 stops at -60.
    const Case cases[] = {
        { "worked example", worked, normal, finger, medium, SuggestedSettings { -20.0f, 3.06f, 8.0f, 195.0f } },
        { "HARD", worked, hard, finger, medium, SuggestedSettings { -25.0f, 4.32f, 8.0f, 195.0f } },
        { "SOFT", worked, soft, finger, medium, SuggestedSettings { -16.0f, 2.16f, 8.0f, 195.0f } },
        { "SLAP", worked, normal, slap, medium, SuggestedSettings { -20.0f, 3.56f, 8.0f, 75.0f } },
        { "PICK, FAST", worked, normal, pick, fast, SuggestedSettings { -20.0f, 3.06f, 4.0f, 135.0f } },
        { "crest 15, two onsets", capture (-20.0f, 15.0f, 2, 1.0f), normal, finger, medium,
          SuggestedSettings { -20.0f, 3.3575f, 15.0f, 195.0f } },
        { "crest just above 15", capture (-20.0f, 15.01f, 2, 1.0f), normal, finger, medium,
          SuggestedSettings { -20.0f, 3.3605f, 5.0f, 195.0f } },
        { "crest 10", capture (-20.0f, 10.0f), normal, finger, medium,
          SuggestedSettings { -20.0f, 2.0f, 30.0f, 260.0f } },
        { "crest 8", capture (-20.0f, 8.0f), normal, pick, medium, SuggestedSettings { -20.0f, 2.0f, 30.0f, 180.0f } },
        { "crest 16", capture (-20.0f, 16.0f), normal, pick, slow, SuggestedSettings { -20.0f, 3.655f, 10.0f, 90.0f } },
        { "rms 0 dB", capture (0.0f, 6.0f), hard, finger, medium, SuggestedSettings { -0.1f, 2.0f, 30.0f, 390.0f } },
        { "rms -55 dB, HARD", capture (-55.0f, 6.0f), hard, finger, medium,
          SuggestedSettings { -60.0f, 2.0f, 30.0f, 390.0f } },
        { "mean rise 300 ms, SLOW", capture (-20.0f, 14.0f, 3, 900.0f), normal, finger, slow,
          SuggestedSettings { -20.0f, 3.06f, 100.0f, 195.0f } },
        { "crest 50, NORMAL", capture (-40.0f, 50.0f), normal, finger, medium,
          SuggestedSettings { -40.0f, 12.0f, 5.0f, 130.0f } },
        { "crest 50, SOFT", capture (-40.0f, 50.0f), soft, finger, medium,
          SuggestedSettings { -32.0f, 9.72f, 5.0f, 130.0f } },
        { "out-of-range modes clamp", worked, 7, -3, 9, SuggestedSettings { -25.0f, 4.32f, 16.0f, 195.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = deriveSuggestion (c.statistics, c.comp, c.style, c.attack);
        ASSERT_TRUE (result.has_value());
        EXPECT_NEAR (result->threshold, c.expected->threshold, 1e-3f);
        EXPECT_NEAR (result->ratio, c.expected->ratio, 1e-3f);
        EXPECT_NEAR (result->attack, c.expected->attack, 1e-3f);
        EXPECT_NEAR (result->release, c.expected->release, 1e-3f);
    }
}

TEST (Suggestion, InsufficientStatisticsFail)
{
    auto fewCounted = capture (-20.0f, 14.0f, 10, 80.0f);
    fewCounted.rmsCount = 10;
    auto justEnough = fewCounted;
    // Only the count differs from fewCounted, so the pair pins the limit: 10 is refused, 11
    // accepted.
    justEnough.rmsCount = 11;
    auto nothingProcessed = capture (-20.0f, 14.0f);
    nothingProcessed.totalSamplesProcessed = 0;
    auto notANumber = capture (-20.0f, 14.0f);
    // NaN compares false with every number, so a check like sum <= 0 alone would let it through.
    notANumber.totalSumSquares = std::nan ("");
    auto negative = capture (-20.0f, 14.0f);
    negative.totalSumSquares = -1.0;
    auto infinite = capture (-20.0f, 14.0f);
    infinite.totalSumSquares = HUGE_VAL;

    EXPECT_FALSE (deriveSuggestion (fewCounted, normal, finger, medium));
    EXPECT_TRUE (deriveSuggestion (justEnough, normal, finger, medium));
    EXPECT_FALSE (deriveSuggestion ({}, normal, finger, medium));
    EXPECT_FALSE (deriveSuggestion (nothingProcessed, normal, finger, medium));
    EXPECT_FALSE (deriveSuggestion (capture (-60.5f, 10.0f), normal, finger, medium));
    EXPECT_TRUE (deriveSuggestion (capture (-59.9f, 10.0f), normal, finger, medium));
    EXPECT_FALSE (deriveSuggestion (notANumber, normal, finger, medium));
    EXPECT_FALSE (deriveSuggestion (negative, normal, finger, medium));
    EXPECT_FALSE (deriveSuggestion (infinite, normal, finger, medium));
}
