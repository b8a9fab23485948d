#pragma once

#include "dsp/LearnAnalyzer.h"

#include <functional>
#include <vector>

/** Learn over a whole session: every sample of every take, in order,
    measured by Moray's own analyser as one capture that does not stop at
    eight seconds.

    The takes reach the analyser in blocks of the size the plug-in's Learn is
    given, formed across the joins, so the statistics are exactly those of
    the takes joined end to end into one file and learned in full. Non-finite
    samples are silenced first, as the plug-in does with its input.
*/
class SessionCapture
{
public:
    /** Seen after each block: its peak, before filtering, and whether it counted. */
    using BlockListener = std::function<void (float peak, bool counted)>;

    /** Throws CliError if the session is longer than a capture can count at this rate. */
    SessionCapture (double sampleRate, int blockSize, juce::int64 totalSamples);

    void setBlockListener (BlockListener listener) { blockListener = std::move (listener); }

    /** Adds a take's samples: the channel Learn listens to (the first). */
    void add (const float* samples, int numSamples);

    /** Measures what is left over from the last take, a block shorter than the rest. */
    void finish();

    CaptureStatistics statistics() const noexcept { return analyzer.getStatistics(); }

private:
    void captureBlock (int numSamples);

    LearnAnalyzer analyzer;
    std::vector<float> block;
    int filled = 0;
    BlockListener blockListener;
};
