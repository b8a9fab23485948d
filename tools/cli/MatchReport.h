#pragma once

#include "analysis/Dynamics.h"
#include "analysis/MatchSearch.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What `learn --match` found: the figures of the reference, of the take
    before and after Moray at the proposal, and at Learn's own proposal.
*/
struct MatchOutcome
{
    juce::String referenceName, takeName;
    double referenceSeconds = 0.0, takeSeconds = 0.0;
    int takes = 1;

    dynamics::Figures reference, before, after, learned;
    match::Setting proposal, learnedSetting;
    double distanceBefore = 0.0, distanceAfter = 0.0, distanceLearned = 0.0;
    std::optional<double> outputDb;      ///< --match-loudness: the Output that matches the loudness
    std::optional<double> loudnessApart; ///< the reference's integrated loudness less the result's, at outputDb

    int evaluations = 0;
    double seconds = 0.0;
    bool outOfTime = false;
    int jobs = 1;

    /** The figures still more than a step from the reference's. */
    std::vector<dynamics::Index> unreached() const { return dynamics::apart (after, reference); }

    /** The reference's figures the take cannot show (too few notes, none
        long enough), which no setting is judged on.
    */
    std::vector<dynamics::Index> notCompared() const;

    /** Near enough on every figure the reference has. */
    bool matched() const;

    /** True when the take is already less dynamic than the reference, by
        its loudness range: a compressor cannot widen it.
    */
    bool referenceWider() const;
};

/** Below this distance the take's dynamics count as matched. */
inline constexpr double matchedDistance = 0.5;

juce::String formatMatchReport (const MatchOutcome& outcome);
juce::String formatMatchJson (const MatchOutcome& outcome);

/** "-24.0 dB, 4.0:1, 12.5 ms, AUTO release" */
juce::String describe (const match::Setting& setting);
