// The pictures of `process --plot` and `learn --plot`, probed pixel by pixel
// where the audio says what must be there: traces where the bass is loud,
// nothing where it is silent but the levels marked, the span that Learn
// counted.

#include "PlotLayout.h"
#include "support/CliSupport.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>

namespace
{
using cli::Scratch;
namespace layout = plot_layout;

constexpr double rate = 48000.0;

/** Bass between `from` and `to` seconds, silence elsewhere. */
juce::AudioBuffer<float> bassBetween (double seconds, double from, double to)
{
    juce::AudioBuffer<float> audio (1, static_cast<int> (seconds * rate));
    audio.clear();
    const auto bass = cli::bassPhrase (1, rate, to - from);
    audio.copyFrom (0, static_cast<int> (from * rate), bass, 0, 0, bass.getNumSamples());
    return audio;
}

juce::Image loadPng (const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom (file);
}

/** True if some pixel of the column between the two levels is near the colour. */
bool columnHas (const juce::Image& image, float x, const layout::Panel& panel, float fromDb, float toDb,
                juce::Colour colour)
{
    const int column = juce::roundToInt (x);
    for (int y = juce::roundToInt (panel.y (fromDb)); y <= juce::roundToInt (panel.y (toDb)); ++y)
    {
        const auto p = image.getPixelAt (column, y);
        if (std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                + std::abs (p.getBlue() - colour.getBlue())
            < 60)
            return true;
    }
    return false;
}

const juce::Colour inputGrey { 0xff8a96a3 }, outputBlue { 0xff0077ff }, gainBlue { 0xff00aaff };
} // namespace

TEST (CliPlot, ProcessDrawsInputOutputAndGainWhereThereIsSound)
{
    Scratch scratch;
    cli::writeWav (scratch.file ("take.wav"), bassBetween (6.0, 0.0, 3.0), rate, 24);

    const auto run = cli::run ({ "process", "take.wav", "out.wav", "--plot", "levels.png", "--threshold", "-30",
                                 "--ratio", "8", "--auto-make-up", "Off" },
                               scratch.folder);
    ASSERT_TRUE (run.exitedWith (0)) << run.describe();
    EXPECT_TRUE (run.stdOut.contains ("Plot: levels.png")) << run.stdOut;

    const auto image = loadPng (scratch.file ("levels.png"));
    ASSERT_EQ (image.getWidth(), layout::width);
    ASSERT_EQ (image.getHeight(), layout::height);

    // While the bass plays, both levels and a gain below 0 dB (compression).
    for (const double t : { 0.7, 1.5, 2.5 })
    {
        SCOPED_TRACE (t);
        const float x = layout::x (t, 6.0);
        EXPECT_TRUE (columnHas (image, x, layout::levels, 0.0f, -50.0f, inputGrey));
        EXPECT_TRUE (columnHas (image, x, layout::levels, 0.0f, -50.0f, outputBlue));
        EXPECT_TRUE (columnHas (image, x, layout::gain, -1.0f, -24.0f, gainBlue));
        EXPECT_FALSE (columnHas (image, x, layout::gain, 12.0f, 1.0f, gainBlue)) << "no make-up: it is off";
    }

    // The input's and the output's integrated loudness, as levels across the whole file.
    const auto lufsOf = [&] (const char* which)
    {
        return run.stdOut.fromFirstOccurrenceOf ("Loudness (EBU R 128): ", false, false)
            .fromFirstOccurrenceOf (juce::String (which) + " ", false, false)
            .getFloatValue();
    };
    const float inputLufs = lufsOf ("input"), outputLufs = lufsOf ("output");
    ASSERT_LT (inputLufs, -5.0f) << run.stdOut;
    ASSERT_LT (outputLufs, inputLufs) << run.stdOut;

    // Where it is silent, no trace at all: nothing but the dashes of the
    // threshold and of the two loudness levels, whose soft edges are grey too.
    const std::vector<float> marks { -30.0f, inputLufs, outputLufs };
    const auto clearOfMarks = [&] (float db)
    { return std::none_of (marks.begin(), marks.end(), [db] (float mark) { return std::abs (db - mark) < 2.0f; }); };

    for (const double t : { 3.6, 4.2, 4.8 })
    {
        SCOPED_TRACE (t);
        const float x = layout::x (t, 6.0);
        for (float db = 0.0f; db >= -55.0f; db -= 0.5f)
        {
            if (! clearOfMarks (db))
                continue;
            EXPECT_FALSE (columnHas (image, x, layout::levels, db, db - 0.5f, inputGrey)) << db;
            EXPECT_FALSE (columnHas (image, x, layout::levels, db, db - 0.5f, outputBlue)) << db;
        }
        EXPECT_FALSE (columnHas (image, x, layout::gain, 12.0f, -24.0f, gainBlue));
    }

    // ...and the loudness levels are there, across the silence too.
    const auto x = layout::x (4.2, 6.0);
    EXPECT_TRUE (columnHas (image, x - 3.0f, layout::levels, inputLufs + 0.5f, inputLufs - 0.5f, inputGrey)
                 || columnHas (image, x + 3.0f, layout::levels, inputLufs + 0.5f, inputLufs - 0.5f, inputGrey));
    EXPECT_TRUE (columnHas (image, x - 3.0f, layout::levels, outputLufs + 0.5f, outputLufs - 0.5f, outputBlue)
                 || columnHas (image, x + 3.0f, layout::levels, outputLufs + 0.5f, outputLufs - 0.5f, outputBlue));

    // The threshold is marked at -30 dB across the silence too.
    bool marked = false;
    const int y = juce::roundToInt (layout::levels.y (-30.0f));
    for (int x = juce::roundToInt (layout::x (3.5, 6.0)); x < juce::roundToInt (layout::x (4.0, 6.0)); ++x)
        for (int row = y - 1; row <= y + 1; ++row)
            marked = marked || image.getPixelAt (x, row).getBrightness() > 0.6f;
    EXPECT_TRUE (marked);
}

TEST (CliPlot, LearnShadesTheSpanItCounted)
{
    // Two seconds of silence, ten of bass, two of silence: Learn counts
    // from when the bass starts, for eight seconds.
    Scratch scratch;
    cli::writeWav (scratch.file ("take.wav"), bassBetween (14.0, 2.0, 12.0), rate, 24);

    const auto run = cli::run ({ "learn", "take.wav", "--plot", "learn.png" }, scratch.folder);
    ASSERT_TRUE (run.exitedWith (0)) << run.describe();

    const auto image = loadPng (scratch.file ("learn.png"));
    ASSERT_EQ (image.getWidth(), layout::width);

    // The shading is blue over the panel's grey; looked for just under 0 dB,
    // above the level and the measured peak.
    const auto shaded = [&] (double t)
    {
        const auto p =
            image.getPixelAt (juce::roundToInt (layout::x (t, 14.0)), juce::roundToInt (layout::learnLevels.y (-0.4f)));
        return p.getBlue() > p.getRed() + 20;
    };

    for (const double t : { 2.5, 5.0, 9.5 })
        EXPECT_TRUE (shaded (t)) << t << " s: counted";
    for (const double t : { 1.0, 10.6, 13.0 })
        EXPECT_FALSE (shaded (t)) << t << " s: not counted";

    // The level is drawn where the bass plays, and nowhere in the silences.
    EXPECT_TRUE (columnHas (image, layout::x (6.0, 14.0), layout::learnLevels, 0.0f, -50.0f, inputGrey));
    EXPECT_FALSE (columnHas (image, layout::x (1.0, 14.0), layout::learnLevels, -8.0f, -55.0f, inputGrey));
    EXPECT_FALSE (columnHas (image, layout::x (13.0, 14.0), layout::learnLevels, -8.0f, -55.0f, inputGrey));
}
