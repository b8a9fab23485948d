/*
 * Draws the pictures for processing, Learn and matching, and gathers the level trace that the
 * first two show. LevelTrace::add() folds a stream of block levels into a bounded number of
 * columns, and columns() hands them to drawTrace(). Each draw function starts from blankPicture()
 * and paints back to front, so panels and grids come before traces, and traces before the labelled
 * marks. Horizontal positions come from plot_layout and vertical ones from the Panel, which keeps
 * traces, marks and grid on the same scale. writePlot() encodes the finished image and passes it
 * to an OutputFile, leaving the commit to its caller.
 */
#include "Plot.h"

#include "CliError.h"
#include "FileNames.h"
#include "PlotLayout.h"

#include "dsp/SuggestionRules.h"
#include "style/Fonts.h"
#include "style/Palette.h"

namespace
{
using plot_layout::Panel;

// The editor's dark panel and light print, with its blue for Moray's output.
const juce::Colour background { 0xff15181c };
const juce::Colour panelFill { 0xff1e2328 };
const juce::Colour gridLine { 0xff2e343b };
const juce::Colour print { 0xe6ffffff };
const juce::Colour quietPrint { 0xff8f99a4 };
const juce::Colour inputColour { 0xff8a96a3 };
const juce::Colour gainColour { 0xff00aaff };

// Levels at or below this count as silence: they break the traces, and no gain is drawn where the
// input is that low.
constexpr float floorDb = -60.0f;

float xOf (double seconds, double duration)
{
    return plot_layout::x (seconds, duration);
}

juce::Rectangle<float> areaOf (const Panel& panel)
{
    return { static_cast<float> (plot_layout::left), static_cast<float> (panel.top),
             static_cast<float> (plot_layout::right - plot_layout::left),
             static_cast<float> (panel.bottom - panel.top) };
}

juce::String timeLabel (double seconds, double step)
{
    // From a minute on, labels read as minutes and seconds, so 90 gives "1:30". With a step of 15
    // the axis changes over at "1:00"; with a step of 60 or more even the start reads "0:00".
    if (step >= 60.0 || seconds >= 60.0)
        return juce::String (static_cast<int> (seconds) / 60) + ":"
               + juce::String (static_cast<int> (seconds) % 60).paddedLeft ('0', 2);
    // A step under a second needs the decimal, or 0.5 and 1.5 could not be told from their
    // neighbours.
    return juce::String (seconds, step < 1.0 ? 1 : 0) + " s";
}

void drawTitle (juce::Graphics& g, const juce::String& title, const juce::String& detail)
{
    g.setColour (print);
    g.setFont (getInterBoldFont (22.0f));
    g.drawText (title, plot_layout::left, 18, 600, 30, juce::Justification::centredLeft, true);
    g.setColour (quietPrint);
    g.setFont (getInterRegularFont (15.0f));
    g.drawText (detail, plot_layout::left + 400, 18, plot_layout::right - plot_layout::left - 400, 30,
                juce::Justification::centredRight, true);
}

/** The panel's background, decibel grid and scale on one side. */
void drawPanel (juce::Graphics& g, const Panel& panel, float stepDb, const juce::String& unit, bool scaleOnRight)
{
    const auto area = areaOf (panel);
    g.setColour (panelFill);
    g.fillRect (area);

    g.setFont (getInterRegularFont (14.0f));
    // The lines run down from the top of the scale. The 0.01 of slack keeps the lowest one when
    // repeated subtraction leaves db slightly under lowestDb.
    for (float db = panel.highestDb; db >= panel.lowestDb - 0.01f; db -= stepDb)
    {
        const float y = panel.y (db);
        g.setColour (gridLine);
        g.drawHorizontalLine (juce::roundToInt (y), area.getX(), area.getRight());

        g.setColour (quietPrint);
        const auto text = (db > 0.0f ? "+" : "") + juce::String (juce::roundToInt (db)) + unit;
        // The text box is 70 pixels wide and starts 78 to the left of the panel, so right-aligned
        // text ends 8 pixels short of the edge, the same gap as on the right side.
        const int labelX = scaleOnRight ? plot_layout::right + 8 : plot_layout::left - 78;
        g.drawText (text, labelX, juce::roundToInt (y) - 9, 70, 18,
                    scaleOnRight ? juce::Justification::centredLeft : juce::Justification::centredRight, false);
    }
}

/** Vertical grid lines and time labels under the lowest panel. */
void drawTimeAxis (juce::Graphics& g, double duration, int top, int bottom)
{
    double step = 0.5;
    // Takes the first step that gives at most twelve intervals. For 100 s, a step of 5 would give
    // 20 and a step of 10 gives 10, so 10 is used. Beyond six hours no candidate fits, and the
    // last one, 1800, stays.
    for (const double candidate : { 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1800.0 })
    {
        step = candidate;
        if (duration / candidate <= 12.0)
            break;
    }

    g.setFont (getInterRegularFont (14.0f));
    // The small allowance keeps the line at the very end when the added steps overshoot the
    // duration by a rounding error.
    for (double t = 0.0; t <= duration + 1.0e-9; t += step)
    {
        const float x = xOf (t, duration);
        g.setColour (gridLine.withAlpha (0.6f));
        g.drawVerticalLine (juce::roundToInt (x), static_cast<float> (top), static_cast<float> (bottom));
        g.setColour (quietPrint);
        g.drawText (timeLabel (t, step), juce::roundToInt (x) - 40, bottom + 6, 80, 18, juce::Justification::centred,
                    false);
    }
}

/** A trace over the columns; columns for which `valueOf` gives nothing
    break it. A filled trace also shades the panel below it.
*/
template <typename ValueOf>
void drawTrace (juce::Graphics& g, const LevelTrace& trace, const Panel& panel, ValueOf valueOf, juce::Colour colour,
                float thickness, bool filled)
{
    juce::Path line, area;
    const auto bottom = static_cast<float> (panel.bottom);
    float lastX = 0.0f;

    // Closes the shaded shape of one run by going down to the panel's bottom at the run's last x.
    // Without it the fill would cut across from the last level to the run's start.
    const auto endRun = [&]
    {
        if (line.isEmpty())
            return;
        area.lineTo (lastX, bottom);
        area.closeSubPath();
    };

    const auto columns = trace.columns();
    const auto span = trace.columnSeconds();
    bool inRun = false;

    for (size_t i = 0; i < columns.size(); ++i)
    {
        const auto value = valueOf (columns[i]);
        const double start = static_cast<double> (i) * span;
        const float x0 = xOf (start, trace.duration);
        // The last column may be only partly filled, so its right edge is held at the end of the
        // recording.
        const float x1 = xOf (std::min (trace.duration, start + span), trace.duration);

        if (! value)
        {
            if (inRun)
                endRun();
            inRun = false;
            continue;
        }

        // Each column is drawn flat from x0 to x1, and the next one begins with a vertical step at
        // its own x0. The area follows the same points, but starts and ends each run at the
        // bottom.
        const float y = panel.y (*value);
        if (inRun)
        {
            line.lineTo (x0, y);
            area.lineTo (x0, y);
        }
        else
        {
            line.startNewSubPath (x0, y);
            area.startNewSubPath (x0, bottom);
            area.lineTo (x0, y);
        }
        line.lineTo (x1, y);
        area.lineTo (x1, y);
        lastX = x1;
        inRun = true;
    }

    // A run that reaches the last column meets no gap to close it, so it is closed here.
    if (inRun)
        endRun();

    // The shade goes down before the line, so the line keeps its full colour.
    if (filled)
    {
        g.setColour (colour.withAlpha (0.18f));
        g.fillPath (area);
    }

    g.setColour (colour);
    g.strokePath (line, juce::PathStrokeType (thickness, juce::PathStrokeType::curved));
}

enum class LabelSide
{
    left,
    right
};

/** A level across the panel, labelled at one end; a label can be moved
    inwards by `labelShift` pixels, clear of another one. Returns the label's
    area.
*/
juce::Rectangle<int> drawHorizontalMark (juce::Graphics& g, const Panel& panel, float db, juce::Colour colour,
                                         float thickness, bool dashed, const juce::String& label,
                                         LabelSide side = LabelSide::right, int labelShift = 0)
{
    const float y = panel.y (db);
    juce::Path mark;
    mark.startNewSubPath (static_cast<float> (plot_layout::left), y);
    mark.lineTo (static_cast<float> (plot_layout::right), y);

    g.setColour (colour);
    if (dashed)
    {
        // Dashes of 8 pixels with gaps of 6.
        const float dashes[] = { 8.0f, 6.0f };
        juce::Path dashedMark;
        juce::PathStrokeType (thickness).createDashedStroke (dashedMark, mark, dashes, 2);
        g.fillPath (dashedMark);
    }
    else
    {
        g.strokePath (mark, juce::PathStrokeType (thickness));
    }

    // An unlabelled mark returns an empty area, which callers can test with isEmpty().
    if (label.isEmpty())
        return {};

    // Above the line, unless that would leave the panel, on a dark tag so
    // that the traces behind it do not blur it.
    const auto font = getInterRegularFont (14.0f);
    // Above the line the tag starts 21 pixels up and is 18 high, which leaves 3 clear. A line less
    // than 24 pixels from the panel's top gets its tag 4 pixels below it instead.
    const int labelY = juce::roundToInt (y) - (y - static_cast<float> (panel.top) < 24.0f ? -4 : 21);
    const int width = juce::roundToInt (juce::GlyphArrangement::getStringWidth (font, label)) + 10;
    const bool onRight = side == LabelSide::right;
    const juce::Rectangle<int> tag (
        onRight ? plot_layout::right - 4 - width - labelShift : plot_layout::left + 4 + labelShift, labelY, width, 18);

    g.setColour (background.withAlpha (0.85f));
    g.fillRoundedRectangle (tag.toFloat(), 3.0f);
    g.setColour (colour);
    g.setFont (font);
    g.drawText (label, tag, juce::Justification::centred, false);
    return tag;
}

/** The integrated loudness of the input and of the output as levels, with
    their loudness ranges in the labels.
*/
void drawLoudnessMarks (juce::Graphics& g, const Panel& panel, const ProgrammeLoudness& loudness,
                        juce::Colour outputColour)
{
    const auto label = [] (const char* which, const Loudness& l)
    {
        // The integrated loudness is read without a check, so this may be called only after
        // shown() has returned true. A missing range is printed as 0.0.
        return juce::String (which) + " " + juce::String (*l.integratedLufs, 1) + " LUFS, range "
               + juce::String (l.rangeLu.value_or (0.0), 1) + " LU";
    };
    // A mark is drawn only for a loudness that was measured and lies strictly inside the panel's
    // scale.
    const auto shown = [&] (const Loudness& l)
    { return l.integratedLufs && *l.integratedLufs > panel.lowestDb && *l.integratedLufs < panel.highestDb; };

    juce::Rectangle<int> inputTag;
    if (shown (loudness.input))
        inputTag = drawHorizontalMark (g, panel, static_cast<float> (*loudness.input.integratedLufs), inputColour, 1.5f,
                                       true, label ("input", loudness.input), LabelSide::left);

    if (shown (loudness.output))
    {
        const auto y = juce::roundToInt (panel.y (static_cast<float> (*loudness.output.integratedLufs)));
        // Both tags sit at the left end. With the input line at 200 its tag normally spans 179 to
        // 197; an output line at 215 is 18 from that bottom edge, under 40, so the output's tag
        // moves right by the input tag's width and 8 pixels more.
        const bool clash = ! inputTag.isEmpty() && std::abs (y - inputTag.getBottom()) < 40;
        drawHorizontalMark (g, panel, static_cast<float> (*loudness.output.integratedLufs), outputColour, 1.5f, true,
                            label ("output", loudness.output), LabelSide::left, clash ? inputTag.getWidth() + 8 : 0);
    }
}

/** The panel's caption at its top left, and the legend at its top right. */
void drawCaption (juce::Graphics& g, const Panel& panel, const juce::String& caption,
                  const std::vector<std::pair<juce::String, juce::Colour>>& legend)
{
    const auto font = getInterRegularFont (14.0f);
    const int y = panel.top - 22;
    g.setFont (font);
    g.setColour (quietPrint);
    g.drawText (caption, plot_layout::left, y, 500, 18, juce::Justification::centredLeft, false);

    int x = plot_layout::right;
    // The legend is laid out from the right edge leftwards, so the entries are taken in reverse
    // and still read in the order given.
    for (auto it = legend.rbegin(); it != legend.rend(); ++it)
    {
        const auto& [name, colour] = *it;
        const int width = juce::roundToInt (juce::GlyphArrangement::getStringWidth (font, name)) + 4;
        x -= width;
        g.setColour (print);
        g.drawText (name, x, y, width, 18, juce::Justification::centredLeft, false);
        // The 24 pixels hold a swatch of 18 and a gap of 6 before the name; the 22 below separate
        // this entry from the one to its left.
        x -= 24;
        g.setColour (colour);
        g.fillRect (x, y + 7, 18, 4);
        x -= 22;
    }
}

std::optional<float> audible (float db)
{
    return db > floorDb ? std::optional<float> (db) : std::nullopt;
}

juce::Image blankPicture()
{
    juce::Image image (juce::Image::RGB, plot_layout::width, plot_layout::height, true);
    // The temporary Graphics ends with this statement, so its drawing is finished before the image
    // is handed back.
    juce::Graphics (image).fillAll (background);
    return image;
}
} // namespace

juce::Image drawProcessPlot (const ProcessPicture& picture)
{
    using namespace plot_layout;
    auto image = blankPicture();
    juce::Graphics g (image);

    const auto& trace = picture.trace;
    drawTitle (g, "Moray: " + picture.fileName, picture.settings);
    drawPanel (g, levels, 10.0f, " dB", false);
    drawPanel (g, gain, 6.0f, " dB", true);
    drawTimeAxis (g, trace.duration, levels.top, levels.bottom);
    drawTimeAxis (g, trace.duration, gain.top, gain.bottom);

    using Column = LevelTrace::Column;
    drawTrace (
        g, trace, levels, [] (const Column& c) { return audible (c.inputDb); }, inputColour, 1.5f, true);
    drawTrace (
        g, trace, levels, [] (const Column& c) { return audible (c.outputDb); }, accentBlue, 2.0f, false);
    // Marks come after the traces so that their lines and tags lie on top.
    drawHorizontalMark (g, levels, picture.thresholdDb, print, 1.5f, true,
                        "threshold " + juce::String (picture.thresholdDb, 1) + " dB");
    drawLoudnessMarks (g, levels, picture.loudness, accentBlue);

    // The gain where there is something to gain: output level against input level.
    drawHorizontalMark (g, gain, 0.0f, quietPrint, 1.0f, false, {});
    // With an input of -20 dB and an output of -23 dB the trace shows -3. Both are the column's
    // highest levels, which LevelTrace::add() finds separately, so they can come from different
    // blocks.
    drawTrace (
        g, trace, gain,
        [] (const Column& c)
        { return c.inputDb > floorDb ? std::optional<float> (c.outputDb - c.inputDb) : std::nullopt; },
        gainColour, 2.0f, false);

    drawCaption (g, levels, "level (dBFS)", { { "input", inputColour }, { "output", accentBlue } });
    drawCaption (g, gain, "gain applied (dB): below 0 compression, above 0 make-up",
                 { { "gain applied", gainColour } });
    return image;
}

juce::Image drawLearnPlot (const LearnPicture& picture)
{
    using namespace plot_layout;
    auto image = blankPicture();
    juce::Graphics g (image);

    const auto& trace = picture.trace;
    const auto& outcome = picture.outcome;
    // Without measurements the count is shown as 0.0 s.
    const double countedSeconds = outcome.measurements ? outcome.measurements->secondsCounted : 0.0;

    // This wording stands for a run that learned a proposal; the two outcomes below replace it.
    juce::String verdict = "Learn counted " + juce::String (countedSeconds, 1) + " s";
    if (outcome.result == LearnOutcome::Result::failed)
        verdict = juce::String (learnFailedTitle) + ": too little signal";
    else if (outcome.result == LearnOutcome::Result::incomplete)
        verdict = (outcome.takes.empty() ? "the file ended after " : "the takes held ")
                  + juce::String (countedSeconds, 1) + " s of the 8.0 s Learn needs";

    drawTitle (g, "Learn: " + picture.fileName, verdict);
    drawPanel (g, learnLevels, 10.0f, " dB", false);

    // The blocks that counted towards the eight seconds, shaded.
    const auto span = accentBlue.withAlpha (0.22f);
    const auto columns = trace.columns();
    // The shading is drawn before the time axis and the trace, so both stay visible over it.
    for (size_t i = 0; i < columns.size(); ++i)
    {
        if (! columns[i].counted)
            continue;
        const double start = static_cast<double> (i) * trace.columnSeconds();
        const float x0 = xOf (start, trace.duration);
        // Held at the recording's end in the same way as in drawTrace(), so the shading lines up
        // with the trace.
        const float x1 = xOf (std::min (trace.duration, start + trace.columnSeconds()), trace.duration);
        g.setColour (span);
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x0, static_cast<float> (learnLevels.top), x1,
                                                                static_cast<float> (learnLevels.bottom)));
    }

    drawTimeAxis (g, trace.duration, learnLevels.top, learnLevels.bottom);
    drawTrace (
        g, trace, learnLevels, [] (const LevelTrace::Column& c) { return audible (c.inputDb); }, inputColour, 1.5f,
        true);

    // Where one take ends and the next starts.
    g.setColour (print.withAlpha (0.7f));
    for (const auto start : trace.takeStarts)
        if (start > 0.0)
            g.drawVerticalLine (juce::roundToInt (xOf (start, trace.duration)), static_cast<float> (learnLevels.top),
                                static_cast<float> (learnLevels.bottom));

    // The peak and RMS marks need only measurements, so they can appear without a proposal; the
    // threshold mark further down needs a learned result.
    if (outcome.measurements)
    {
        const auto& m = *outcome.measurements;
        drawHorizontalMark (g, learnLevels, static_cast<float> (m.peakDb), print, 1.0f, true,
                            "measured peak " + juce::String (m.peakDb, 1) + " dBFS");
        drawHorizontalMark (g, learnLevels, static_cast<float> (m.rmsDb), gainColour, 1.5f, true,
                            "measured RMS " + juce::String (m.rmsDb, 1) + " dBFS");
    }

    // The proposal is labelled on the other side: it is often near the RMS.
    if (outcome.result == LearnOutcome::Result::learned)
        drawHorizontalMark (g, learnLevels, outcome.chosen.threshold.getFloatValue(), accentBlue, 2.5f, false,
                            "proposed threshold " + outcome.chosen.threshold + " dB", LabelSide::left);

    drawCaption (g, learnLevels,
                 trace.takeStarts.size() > 1 ? "first channel, level (dBFS); a line where each take starts"
                                             : "first channel, level (dBFS)",
                 { { "level", inputColour }, { "counted by Learn", span.withAlpha (0.8f) } });
    return image;
}

namespace
{
/** A histogram's shares (each bin's part of the values) from `lowest` to
    `highest` in bins of `width`; values outside fall into the end bins.
*/
std::vector<float> sharesOf (const std::vector<double>& values, double lowest, double highest, double width)
{
    // Rounding keeps an inexact division from losing a bin: -20 to 10 in steps of 1 gives 30. The
    // range must span at least one bin, or the clamp below has nowhere to point.
    std::vector<float> shares (static_cast<size_t> (std::lround ((highest - lowest) / width)), 0.0f);
    for (const auto value : values)
    {
        // From -20 in bins of 1, a value of -25 gives bin -5, held at 0. The upper limit itself,
        // 10, gives 30 and is held at 29, the last bin.
        const auto bin = juce::jlimit (0, static_cast<int> (shares.size()) - 1,
                                       static_cast<int> (std::floor ((value - lowest) / width)));
        // Dividing by the number of values makes the shares add up to 1, so tracks with different
        // numbers of values can be compared.
        shares[static_cast<size_t> (bin)] += 1.0f / static_cast<float> (values.size());
    }
    return shares;
}

/** One distribution panel: each track's histogram as a step line over the
    same axis, the scale shared so that the heights compare.
*/
void drawDistributions (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption, double lowest,
                        double highest, double width, const juce::String& unit,
                        const std::vector<std::pair<const std::vector<double>*, juce::Colour>>& tracks)
{
    g.setColour (panelFill);
    g.fillRect (area);
    g.setFont (getInterRegularFont (14.0f));
    g.setColour (quietPrint);
    g.drawText (caption, area.withY (area.getY() - 22).withHeight (18).toNearestInt(), juce::Justification::centredLeft,
                false);

    std::vector<std::vector<float>> histograms;
    // Starting above zero keeps the division by the tallest share valid when each track is empty.
    float tallest = 0.01f;
    for (const auto& [values, colour] : tracks)
    {
        // An empty track still adds an entry, so that histograms[t] and tracks[t] stay in step in
        // the loop that draws them.
        histograms.push_back (values->empty() ? std::vector<float>() : sharesOf (*values, lowest, highest, width));
        for (const auto share : histograms.back())
            tallest = std::max (tallest, share);
    }

    const auto xAt = [&] (double value)
    { return area.getX() + static_cast<float> ((value - lowest) / (highest - lowest)) * area.getWidth(); };

    // A range of 30 gets a tick at each 5, a range of 20 or less at each 2.
    const double tick = (highest - lowest) > 20.0 ? 5.0 : 2.0;
    // Starts at the first multiple of the tick inside the range: a lowest of -23 with a tick of 5
    // would start at -20.
    for (double value = std::ceil (lowest / tick) * tick; value <= highest + 1.0e-9; value += tick)
    {
        const auto x = xAt (value);
        g.setColour (gridLine);
        g.drawVerticalLine (juce::roundToInt (x), area.getY(), area.getBottom());
        g.setColour (quietPrint);
        g.drawText ((value > 0.0 ? "+" : "") + juce::String (juce::roundToInt (value)) + unit,
                    juce::roundToInt (x) - 35, juce::roundToInt (area.getBottom()) + 4, 70, 18,
                    juce::Justification::centred, false);
    }

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        const auto& shares = histograms[t];
        if (shares.empty())
            continue;

        juce::Path steps;
        steps.startNewSubPath (area.getX(), area.getBottom());
        for (size_t bin = 0; bin < shares.size(); ++bin)
        {
            // The tallest bin of the whole panel stops 10 pixels below the top edge, and the
            // others are scaled against it.
            const auto y = area.getBottom() - shares[bin] / tallest * (area.getHeight() - 10.0f);
            // Two points at one height make the bin's flat top; the jump to the next bin's height
            // draws the vertical step.
            steps.lineTo (xAt (lowest + static_cast<double> (bin) * width), y);
            steps.lineTo (xAt (lowest + static_cast<double> (bin + 1) * width), y);
        }
        steps.lineTo (area.getRight(), area.getBottom());
        g.setColour (tracks[t].second);
        // The third track is the take after processing in the order drawMatchPlot() passes them,
        // and gets the heavier line.
        g.strokePath (steps, juce::PathStrokeType (t == 2 ? 2.5f : 1.5f));
    }
}
} // namespace

juce::Image drawMatchPlot (const MatchOutcome& o)
{
    auto image = blankPicture();
    juce::Graphics g (image);

    drawTitle (g, "Match: " + o.takeName,
               "toward " + o.referenceName + "; distance " + juce::String (o.distanceBefore, 2) + " before, "
                   + juce::String (o.distanceAfter, 2) + " after, " + juce::String (o.distanceLearned, 2)
                   + " with Learn's proposal");

    // Names and colours follow the same order as the tracks below, and must be changed together
    // with them.
    const std::vector<std::pair<juce::String, juce::Colour>> legend { { "reference", print },
                                                                      { "before", inputColour },
                                                                      { "after", accentBlue },
                                                                      { "Learn's proposal",
                                                                        gainColour.withAlpha (0.6f) } };
    // drawCaption() uses only the panel's top, so the other values are zero: a top of 92 puts the
    // legend at y = 70.
    drawCaption (g, { 92, 0, 0.0f, 0.0f }, "", legend);

    // Picks one list of values from each of the four sets of figures by a pointer to member. The
    // result points into the outcome, so nothing is copied and it must not outlive the outcome.
    const auto tracks = [&] (auto member)
    {
        return std::vector<std::pair<const std::vector<double>*, juce::Colour>> {
            { &(o.reference.*member), print },
            { &(o.before.*member), inputColour },
            { &(o.after.*member), accentBlue },
            { &(o.learned.*member), gainColour.withAlpha (0.6f) },
        };
    };

    // The two panels meet around the middle with 40 pixels left free on each side, which gives the
    // axis labels at their inner edges room.
    const float top = 130.0f, bottom = 530.0f, middle = 0.5f * (plot_layout::left + plot_layout::right);
    drawDistributions (
        g, { static_cast<float> (plot_layout::left), top, middle - 40.0f - plot_layout::left, bottom - top },
        "short-term loudness, less the integrated (LU): how far the loudness spreads", -20.0, 10.0, 1.0, "",
        tracks (&dynamics::Figures::shortTermSpread));
    // A note level of exactly 0 falls on the upper limit, so sharesOf() counts it in the last bin,
    // from -1 to 0.
    drawDistributions (g, { middle + 40.0f, top, plot_layout::right - middle - 40.0f, bottom - top },
                       "note levels, less the loudest note's (dB): how even the notes are", -30.0, 0.0, 1.0, "",
                       tracks (&dynamics::Figures::noteLevels));
    return image;
}

void expectPngName (const juce::File& destination, const juce::String& option)
{
    // Only the name is checked, and JUCE ignores the case of the extension, so "plot.PNG" passes
    // as well.
    if (! destination.hasFileExtension ("png"))
        throw usageError (option + " " + shownPath (destination) + ": the picture is a PNG, name it *.png");
}

void writePlot (const juce::Image& image, OutputFile& destination)
{
    // The picture is encoded in memory first, so an encoding failure throws before a byte reaches
    // the temporary file.
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        throw CliError ("could not encode the picture for " + shownPath (destination.destination()));

    destination.write (png.getData(), png.getDataSize());
}

// Gathers blocks into a pending column and stores it once it holds blocksPerColumn of them. When
// the store is full, neighbouring columns are merged and the column width doubles, so memory stays
// bounded while the trace still covers the whole recording. With a capacity of 4 and one block per
// column, the fifth block turns four columns into two of two blocks each and becomes the first
// half of the third.
void LevelTrace::add (float inputDb, float outputDb, bool counted)
{
    // The first block replaces what the previous column left in pending; later ones can only raise
    // it.
    pending.inputDb = pendingBlocks == 0 ? inputDb : std::max (pending.inputDb, inputDb);
    pending.outputDb = pendingBlocks == 0 ? outputDb : std::max (pending.outputDb, outputDb);
    // One counted block marks the whole column as counted.
    pending.counted = (pendingBlocks > 0 && pending.counted) || counted;

    if (++pendingBlocks < blocksPerColumn)
        return;

    if (full.size() == capacity)
    {
        // Full: each pair of columns becomes one, covering twice the time.
        for (size_t i = 0; i < capacity / 2; ++i)
        {
            // Merging in place works because the column written, i, is not beyond the two being
            // read, 2i and 2i + 1.
            const auto& a = full[2 * i];
            const auto& b = full[2 * i + 1];
            full[i] = { std::max (a.inputDb, b.inputDb), std::max (a.outputDb, b.outputDb), a.counted || b.counted };
        }
        // The capacity must be even, or this would drop an unpaired last column.
        full.resize (capacity / 2);
        blocksPerColumn *= 2;

        // The block just added starts a column of the new width.
        if (pendingBlocks < blocksPerColumn)
            return;
    }

    full.push_back (pending);
    pendingBlocks = 0;
}

std::vector<LevelTrace::Column> LevelTrace::columns() const
{
    // Works on a copy and appends the unfinished column, so the end of the recording is shown and
    // add() can still go on afterwards.
    auto all = full;
    if (pendingBlocks > 0)
        all.push_back (pending);
    return all;
}
