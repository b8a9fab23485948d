#pragma once

#include "SavedState.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What the statistics of a capture say about the playing, in the plug-in's
    own terms: levels of the band-limited first channel, and note onsets.
*/
struct Measurements
{
    double rmsDb = -100.0;
    double peakDb = -100.0;
    double crestDb = 0.0;
    int onsets = 0;
    std::optional<double> meanRiseTimeMs;
    double secondsCounted = 0.0;

    /** The plug-in proposes nothing from fewer than 11 counted samples or an RMS below -60 dB. */
    bool sufficient = false;
};

Measurements measure (const LearnStatistics& statistics, double sampleRate);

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

/** The plug-in's own words when a Learn fails. */
inline constexpr const char* learnFailedTitle = "Learning Failed";
inline constexpr const char* learnFailedMessage =
    "Could not detect sufficient signal or transients.\nPlease play a louder/clearer phrase and try again.";

juce::String incompleteMessage (const LearnOutcome& outcome);

juce::String formatReport (const LearnOutcome& outcome);
juce::String formatJson (const LearnOutcome& outcome);
