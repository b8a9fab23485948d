/*
 * Draws a one-line text bar on stderr: update() redraws it in place when the whole percentage
 * changes, and finish(), which the destructor also calls, wipes it and ends drawing for good.
 */
#include "Progress.h"

#include <iostream>

#include <unistd.h>

namespace
{
// Short files finish before a bar would be worth drawing.
constexpr juce::int64 minimumSamplesForBar = 48000 * 30;
constexpr int barWidth = 40;
} // namespace

Progress::Progress (const juce::String& labelText, juce::int64 totalSamples)
    : label (labelText)
    , total (totalSamples)
    , enabled (isatty (STDERR_FILENO) != 0 && totalSamples >= minimumSamplesForBar)
{
}

Progress::~Progress()
{
    finish();
}

void Progress::finish()
{
    // The ten extra columns cover the brackets, spaces and "100%", eight in all.
    if (enabled && lastDrawn >= 0)
        std::cerr << "\r" << juce::String().paddedRight (' ', label.length() + barWidth + 10) << "\r" << std::flush;

    lastDrawn = -1;
    enabled = false;
}

void Progress::update (juce::int64 done)
{
    if (! enabled || total <= 0)
        return;

    const auto percent = static_cast<int> (juce::jlimit<juce::int64> (0, 100, done * 100 / total));

    if (percent == lastDrawn)
        return;

    lastDrawn = percent;
    // At 37 percent this gives 14 filled cells and 26 dots; the clamp above keeps both counts from
    // going negative.
    const int filled = percent * barWidth / 100;
    std::cerr << "\r" << label << " [" << juce::String::repeatedString ("#", filled)
              << juce::String::repeatedString (".", barWidth - filled) << "] " << percent << "%" << std::flush;
}
