// States saved by Moray 1.0.4, kept as they were written (tests/golden). Users'
// projects hold such blocks: every later version must read them to the same
// parameters and Learn statistics.

#include "support/ProcessorHarness.h"
#include "support/StatisticsChecks.h"

#include <gtest/gtest.h>

namespace
{
// Feeds each saved block to a fresh processor through setStateInformation, then compares the raw
// parameter values and the Learn statistics with that block's row in a table. Rows that hold
// statistics and a play style other than 0 go one step further: their modes are switched to those
// of learned.state, and the release and threshold must come out as that row has them.
struct Golden
{
    const char* file;
    float threshold, ratio, attack, release, output;
    float autoMakeUp, autoRelease, learn, compMode, playStyle, attackMode;
    // False does not skip the statistics check: the loaded values must then equal a
    // default-constructed CaptureStatistics.
    bool hasStatistics;
};

// The take behind the learned states: 8 s of a plucked 55 Hz tone.
const CaptureStatistics take { 10843.2944424469, 384000, 0.606684684753418f, 384000, 528, 37669.37109375f };

// Rows fill Golden by position, so a new field must take the same place in the struct and in every
// row; two swapped floats would still compile.
const Golden goldens[] = {
    { "defaults.state", -20.0f, 4.0f, 10.0f, 100.0f, 0.0f, 1, 1, 0, 1, 0, 1, false },
    { "learned.state", -15.5f, 2.2f, 71.3f, 260.0f, 0.0f, 1, 1, 0, 1, 0, 1, true },
    { "soft-slap-fast.state", -12.4f, 2.1f, 35.7f, 100.0f, 0.0f, 1, 1, 0, 0, 1, 0, true },
    { "hard-pick-slow.state", -19.4f, 3.1f, 100.0f, 180.0f, 0.0f, 1, 1, 0, 2, 2, 2, true },
    { "manual-learn-on.state", -33.3f, 7.5f, 0.4f, 640.0f, -6.5f, 0, 0, 1, 2, 2, 0, false },
};
} // namespace

TEST (GoldenStates, StatesSavedBy104LoadToTheSameParametersAndStatistics)
{
    for (const auto& g : goldens)
    {
        SCOPED_TRACE (g.file);
        juce::MemoryBlock block;
        ASSERT_TRUE (juce::File (MORAY_GOLDEN_DIR).getChildFile (g.file).loadFileAsData (block));

        ProcessorHarness h;
        h.processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        const std::pair<const juce::ParameterID*, float> expected[] = {
            { &ParameterIds::threshold, g.threshold },     { &ParameterIds::ratio, g.ratio },
            { &ParameterIds::attack, g.attack },           { &ParameterIds::release, g.release },
            { &ParameterIds::output, g.output },           { &ParameterIds::autoMakeUp, g.autoMakeUp },
            { &ParameterIds::autoRelease, g.autoRelease }, { &ParameterIds::learn, g.learn },
            { &ParameterIds::compMode, g.compMode },       { &ParameterIds::playStyle, g.playStyle },
            { &ParameterIds::attackMode, g.attackMode },
        };
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (h.raw (*id), value, 1.0e-4f) << id->getParamID();

        // The saved form's fifteen digits read back to the very doubles above.
        expectSameStatistics (h.access.statistics(), g.hasStatistics ? take : CaptureStatistics {});

        // The restored take still drives the modes: FINGER from any learned
        // state gives 260 ms, as learned.state holds.
        if (g.hasStatistics && g.playStyle != 0.0f)
        {
            h.set (ParameterIds::playStyle, 0.0f);
            h.set (ParameterIds::attackMode, 1.0f);
            h.set (ParameterIds::compMode, 1.0f);
            h.processor.timerCallback();
            EXPECT_FLOAT_EQ (h.raw (ParameterIds::release), 260.0f);
            EXPECT_FLOAT_EQ (h.raw (ParameterIds::threshold), -15.5f);
        }
    }
}
