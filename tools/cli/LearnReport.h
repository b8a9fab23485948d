#pragma once

#include "SavedState.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What the statistics of a capture say about the playing, in the plug-in's
    own terms: levels of the band-limited first channel, and the rises of its
    1 ms envelope that the onset detector timed (several for each note: a
    note's attack and the ripples of its decay).
*/
struct Measurements
{
    double rmsDb = -100.0;
    double peakDb = -100.0;
    double crestDb = 0.0;
    int envelopeRises = 0;
    std::optional<double> meanRiseTimeMs;
    double secondsCounted = 0.0;

    /** Whether the plug-in proposes from it (holdsEnoughSignal). */
    bool sufficient = false;
};

Measurements measure (const CaptureStatistics& statistics, double sampleRate);

/** True if the state holds a Learn take that the plug-in can propose from,
    so that a mode change makes it re-derive its settings.
*/
bool holdsUsableTake (const juce::MemoryBlock& hostState);

/** Three mode choices and the four settings Moray proposed for them, as the plug-in displays them. */
struct Proposal
{
    juce::String compMode, playStyle, attackMode;
    juce::String threshold, ratio, attack, release;
};

/** One take's part in a session learned as one take: how much of it Learn
    counted (in whole blocks, each to the take it ends in) and the RMS level
    of its first channel.
*/
struct TakeShare
{
    juce::String fileName;
    double seconds = 0.0;
    double secondsCounted = 0.0;
    double rmsDb = -100.0;
};

struct LearnOutcome
{
    enum class Result
    {
        learned,
        failed,    ///< capture finished, too little signal: the plug-in changed nothing
        incomplete ///< the file ended first
    };

    Result result = Result::incomplete;
    juce::String fileName;
    double sampleRate = 0.0;
    int channels = 0;
    double fileSeconds = 0.0;
    double secondsNeeded = 8.0;
    std::optional<Measurements> measurements;

    /** How far the loudness of what Learn heard spreads (EBU Tech 3342), all channels. */
    std::optional<double> loudnessRangeLu;

    /** Learned together: every take given, in order, each to its end. Empty
        for a file learned as the plug-in learns, up to eight counted seconds.
    */
    std::vector<TakeShare> takes;

    Proposal chosen;
    std::vector<Proposal> allModes;
};

juce::String incompleteMessage (const LearnOutcome& outcome);

juce::String formatReport (const LearnOutcome& outcome);
juce::String formatJson (const LearnOutcome& outcome);
