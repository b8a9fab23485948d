#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/** The numbers a Learn capture leaves in Moray's saved state. */
struct LearnStatistics
{
    double totalSumSquares = 0.0;
    double totalSamplesProcessed = 0.0;
    double detectedPeak = 0.0;
    int rmsCount = 0;       ///< samples counted towards the capture
    int transientCount = 0; ///< note onsets found
    double totalRiseTimeMs = 0.0;
};

/** Moray's own state document ("Parameters") inside a state block saved by
    the VST3 host, or nullptr. The host wraps it, with JUCE's trailer, in its
    own base64 XML; the plug-in's block starts at JUCE's "VC2!" marker.
*/
std::unique_ptr<juce::XmlElement> pluginStateFromHostState (const juce::MemoryBlock& hostState);

/** The statistics of the last capture, if the state holds one. */
std::optional<LearnStatistics> learnStatisticsFrom (const juce::MemoryBlock& hostState);
