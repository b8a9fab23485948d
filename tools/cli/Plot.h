#pragma once

#include "LearnReport.h"
#include "Loudness.h"
#include "MatchReport.h"
#include "OutputFile.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

/** A file's levels over time, as Moray went through it, block by block, in
    at most `capacity` columns: when they are full, neighbours merge in pairs
    (the louder level of each, counted if either counted) and each column
    covers twice as many blocks. So a picture of a take of any length costs
    the same memory, and a take of fewer blocks keeps every one.
*/
class LevelTrace
{
public:
    static constexpr size_t capacity = 4096;

    struct Column
    {
        float inputDb = -100.0f;  ///< the loudest block's peak, dBFS
        float outputDb = -100.0f; ///< process: the loudest peak of Moray's output
        bool counted = false;     ///< learn: a block counted towards Learn's eight seconds
    };

    double blockSeconds = 0.0;
    double duration = 0.0;
    std::vector<double> takeStarts; ///< learned together: where each take starts, in seconds

    /** The next block. */
    void add (float inputDb, float outputDb, bool counted);

    /** The columns, the last one possibly covering fewer blocks. */
    std::vector<Column> columns() const;

    /** How long each column lasts. */
    double columnSeconds() const noexcept { return blockSeconds * blocksPerColumn; }

private:
    std::vector<Column> full;
    Column pending;
    int pendingBlocks = 0, blocksPerColumn = 1;
};

/** What `process --plot` draws: the input's and output's levels over the
    file, the gain Moray applied (output against input, so compression and
    make-up both show), the threshold, and the integrated loudness and
    loudness range of the input and of the output.
*/
struct ProcessPicture
{
    juce::String fileName, settings;
    float thresholdDb = 0.0f;
    LevelTrace trace;
    ProgrammeLoudness loudness;
};

/** What `learn --plot` draws: the first channel's level, the part Learn
    counted, what it measured and the threshold it proposed.
*/
struct LearnPicture
{
    juce::String fileName;
    LevelTrace trace;
    LearnOutcome outcome;
};

juce::Image drawProcessPlot (const ProcessPicture& picture);
juce::Image drawLearnPlot (const LearnPicture& picture);

/** What `learn --match --plot` draws: the reference's, the take's before
    and after, and Learn's proposal's distributions of short-term loudness
    and of note levels, overlaid.
*/
juce::Image drawMatchPlot (const MatchOutcome& outcome);

/** Writes the picture as a PNG into the file, for the caller to commit. Throws CliError. */
void writePlot (const juce::Image& image, OutputFile& destination);

/** Throws a usage CliError unless the file name ends in .png. */
void expectPngName (const juce::File& destination, const juce::String& option);
