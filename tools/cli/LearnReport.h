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
    Proposal chosen;
    std::vector<Proposal> allModes;
};

juce::String incompleteMessage (const LearnOutcome& outcome);

juce::String formatReport (const LearnOutcome& outcome);
juce::String formatJson (const LearnOutcome& outcome);
