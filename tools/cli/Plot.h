#pragma once

#include "LearnReport.h"
#include "Loudness.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

/** A file's levels block by block, as Moray went through it. */
struct LevelTrace
{
    double blockSeconds = 0.0;
    double duration = 0.0;
    std::vector<float> inputDb;     ///< the block's peak, dBFS
    std::vector<float> outputDb;    ///< process: the peak of Moray's output for the block
    std::vector<bool> counted;      ///< learn: whether the block counted towards Learn's eight seconds
    std::vector<double> takeStarts; ///< learned together: where each take starts, in seconds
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

/** Writes the picture as a PNG through a temporary file next to it. Throws CliError. */
void writePlot (const juce::Image& image, const juce::File& destination);

/** Throws a usage CliError unless the file name ends in .png. */
void expectPngName (const juce::File& destination, const juce::String& option);
