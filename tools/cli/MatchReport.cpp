/*
 * Turns a finished MatchOutcome into the text report and the JSON of a match, and holds the
 * outcome's verdicts. matched(), notCompared() and referenceWider() work from the stored figures
 * and distances, and both formats use them, so the two cannot disagree. Figures are optional
 * throughout: an unmeasured one becomes "-" in the table and null in the JSON. Nothing is measured
 * or changed here.
 */
#include "MatchReport.h"

#include <cmath>

namespace
{
juce::String fixed (double value, int decimals)
{
    return juce::String (value, decimals);
}

juce::String figureText (const std::optional<double>& value)
{
    return value ? fixed (*value, 1) : juce::String ("-");
}

// Pads but does not cut: text longer than the width pushes the rest of its row to the right.
juce::String column (const juce::String& text, int width)
{
    return text.paddedLeft (' ', width);
}

// Keeps a key for each figure, null when it could not be measured, so readers find the same keys
// in every result. Values are rounded to two decimals: 6.237 becomes 6.24.
juce::var figuresJson (const dynamics::Figures& figures)
{
    // The raw pointer is not leaked: DynamicObject is reference-counted, and the juce::var it is
    // turned into takes ownership.
    auto* values = new juce::DynamicObject();
    for (std::size_t i = 0; i < dynamics::count; ++i)
    {
        const auto& value = figures.values[i];
        values->setProperty (dynamics::all[i].key,
                             value ? juce::var (std::round (*value * 100.0) / 100.0) : juce::var());
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("figures", values);
    object->setProperty ("integratedLufs", figures.integratedLufs
                                               ? juce::var (std::round (*figures.integratedLufs * 100.0) / 100.0)
                                               : juce::var());
    object->setProperty ("notes", figures.notes);
    return object;
}

// autoMakeUp is a constant because the search plays each setting with it on. The release time is
// written even when autoRelease is true, so a reader must look at that flag first.
juce::var settingJson (const match::Setting& s)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("threshold", s.thresholdDb);
    object->setProperty ("ratio", s.ratio);
    object->setProperty ("attack", s.attackMs);
    object->setProperty ("release", s.releaseMs);
    object->setProperty ("autoRelease", s.autoRelease);
    object->setProperty ("autoMakeUp", true);
    return object;
}

juce::String unreachedText (const MatchOutcome& o)
{
    juce::StringArray parts;
    for (const auto index : o.unreached())
    {
        const auto& d = dynamics::all[index];
        // Both values are read without a check, so this relies on unreached() listing only figures
        // that the reference and the result both have.
        parts.add (juce::String (d.name) + " (" + fixed (*o.after.values[index], 1) + " against "
                   + fixed (*o.reference.values[index], 1) + " " + d.unit + ")");
    }
    return parts.joinIntoString (", ");
}
} // namespace

// Lists figures the reference has and the processed take lacks. One missing from the reference is
// left out, as there was nothing to aim for.
std::vector<dynamics::Index> MatchOutcome::notCompared() const
{
    std::vector<dynamics::Index> missing;
    for (std::size_t i = 0; i < dynamics::count; ++i)
        if (reference.values[i] && ! after.values[i])
            missing.push_back (static_cast<dynamics::Index> (i));
    return missing;
}

// The distance alone is not enough: a low total could hide one figure that is far off, or one that
// could not be measured at all.
bool MatchOutcome::matched() const
{
    return distanceAfter <= matchedDistance && unreached().empty() && notCompared().empty();
}

// Compares with the untouched take, not the result, and asks for more than one step of the range's
// scale, so a slight difference does not count. If either range is missing the answer is no.
bool MatchOutcome::referenceWider() const
{
    const auto& range = dynamics::loudnessRange;
    return reference.values[range] && before.values[range]
           && *reference.values[range] > *before.values[range] + dynamics::all[range].scale;
}

// Gives, for example, "-20.0 dB, 3.0:1, 10.0 ms, AUTO release"; with AUTO off, a release of 120 ms
// ends it as "120 ms release".
juce::String describe (const match::Setting& s)
{
    return fixed (s.thresholdDb, 1) + " dB, " + fixed (s.ratio, 1) + ":1, " + fixed (s.attackMs, 1) + " ms, "
           + (s.autoRelease ? juce::String ("AUTO release") : fixed (s.releaseMs, 0) + " ms release");
}

juce::String formatMatchReport (const MatchOutcome& o)
{
    juce::String text;
    text << "Match: " << o.takeName << " (" << fixed (o.takeSeconds, 1) << " s) toward " << o.referenceName << " ("
         << fixed (o.referenceSeconds, 1) << " s)\n"
         << "Dynamics of the first channel (docs/dynamics.md); the distance counts steps of each figure's scale\n\n";

    // The label width covers the two leading spaces, the name and the unit; the heading starts
    // with an equally wide blank so that the columns line up.
    const int label = 28, width = 11;
    text << juce::String().paddedRight (' ', label) << column ("reference", width) << column ("before", width)
         << column ("after", width) << column ("Learn", width) << "\n";

    for (std::size_t i = 0; i < dynamics::count; ++i)
    {
        const auto& d = dynamics::all[i];
        text << ("  " + juce::String (d.name) + ", " + d.unit).paddedRight (' ', label)
             << column (figureText (o.reference.values[i]), width) << column (figureText (o.before.values[i]), width)
             << column (figureText (o.after.values[i]), width) << column (figureText (o.learned.values[i]), width)
             << "\n";
    }

    // The distance row leaves the reference column blank, since the distances are measured from
    // the reference itself.
    text << juce::String ("  Notes").paddedRight (' ', label) << column (juce::String (o.reference.notes), width)
         << column (juce::String (o.before.notes), width) << column (juce::String (o.after.notes), width)
         << column (juce::String (o.learned.notes), width) << "\n"
         << juce::String ("  Distance").paddedRight (' ', label) << column ({}, width)
         << column (fixed (o.distanceBefore, 2), width) << column (fixed (o.distanceAfter, 2), width)
         << column (fixed (o.distanceLearned, 2), width) << "\n\n";

    const auto& p = o.proposal;
    text << "Proposed settings (AUTO make-up on)\n"
         << "  Threshold         " << fixed (p.thresholdDb, 1) << " dB\n"
         << "  Ratio             " << fixed (p.ratio, 1) << ":1\n"
         << "  Attack            " << fixed (p.attackMs, 1) << " ms\n"
         << "  Release           " << (p.autoRelease ? juce::String ("AUTO") : fixed (p.releaseMs, 0) + " ms") << "\n";
    if (o.outputDb)
    {
        // Only the plus sign is added by hand; a negative number brings its own.
        text << "  Output            " << (*o.outputDb > 0.0 ? "+" : "") << fixed (*o.outputDb, 1) << " dB";
        // Output is rounded to 0.1 dB, which alone leaves a gap of about 0.05 LU at most. A gap
        // above 0.1 is therefore put down to the end of Output's range: 6.0 left over reads as
        // "6.0 LU quieter".
        if (o.loudnessApart && std::abs (*o.loudnessApart) > 0.1)
            text << " (Output's limit: the result stays " << fixed (std::abs (*o.loudnessApart), 1) << " LU "
                 << (*o.loudnessApart > 0.0 ? "quieter" : "louder") << " than the reference)\n";
        else
            text << " (the reference's loudness)\n";
    }

    text << "\nLearn alone proposes " << describe (o.learnedSetting) << ": distance " << fixed (o.distanceLearned, 2)
         << ".\n";

    // When the verdict is no but no figure is apart, the sentence ends with a full stop; a figure
    // that could not be measured is then named in the next paragraph.
    if (o.matched())
        text << "Matched: every figure is within a step of the reference's.\n";
    else
        text << "Not matched: this is the closest setting found"
             << (o.unreached().empty() ? juce::String (".") : "; still apart: " + unreachedText (o) + ".") << "\n";

    if (! o.notCompared().empty())
    {
        juce::StringArray names;
        for (const auto index : o.notCompared())
            names.add (dynamics::all[index].name);
        text << "Not compared: " << names.joinIntoString (", ")
             << " (the take has too few notes, or none long enough, to measure it).\n";
    }

    // referenceWider() has already found both ranges present, so they can be read directly here.
    if (o.referenceWider())
        text << "The reference is more dynamic than the take (loudness range "
             << fixed (*o.reference.values[dynamics::loudnessRange], 1) << " LU against "
             << fixed (*o.before.values[dynamics::loudnessRange], 1)
             << " LU): a compressor only narrows dynamics, so Moray cannot widen the take to it.\n";

    text << "Tried " << o.evaluations << " settings in " << fixed (o.seconds, 1) << " s with " << o.jobs
         << (o.jobs == 1 ? " worker" : " workers") << (o.outOfTime ? ", until the --budget's time ran out" : "")
         << ".\n";
    return text;
}

// Builds the same content as the text report for programs to read, with figures named by key
// instead of by display name.
juce::String formatMatchJson (const MatchOutcome& o)
{
    auto* reference = new juce::DynamicObject();
    reference->setProperty ("file", o.referenceName);
    reference->setProperty ("seconds", o.referenceSeconds);
    reference->setProperty ("dynamics", figuresJson (o.reference));

    auto* take = new juce::DynamicObject();
    take->setProperty ("file", o.takeName);
    take->setProperty ("takes", o.takes);
    take->setProperty ("seconds", o.takeSeconds);
    take->setProperty ("before", figuresJson (o.before));
    take->setProperty ("after", figuresJson (o.after));

    auto* learn = new juce::DynamicObject();
    learn->setProperty ("settings", settingJson (o.learnedSetting));
    learn->setProperty ("dynamics", figuresJson (o.learned));
    learn->setProperty ("distance", o.distanceLearned);

    // settingJson() returns a var, so the object inside it is fetched to add to it. Output and the
    // remaining gap are left out, not set to null, when loudness matching gave none.
    auto proposal = settingJson (o.proposal);
    if (o.outputDb)
        proposal.getDynamicObject()->setProperty ("output", *o.outputDb);
    if (o.loudnessApart)
        proposal.getDynamicObject()->setProperty ("loudnessApart", std::round (*o.loudnessApart * 100.0) / 100.0);

    auto* distance = new juce::DynamicObject();
    distance->setProperty ("before", o.distanceBefore);
    distance->setProperty ("after", o.distanceAfter);
    distance->setProperty ("learn", o.distanceLearned);

    juce::Array<juce::var> unreached;
    for (const auto index : o.unreached())
        unreached.add (dynamics::all[index].key);

    // The nested objects pass to the root as they are set, and the root passes to the var made in
    // the last line, which frees the whole tree.
    auto* root = new juce::DynamicObject();
    root->setProperty ("reference", reference);
    root->setProperty ("take", take);
    root->setProperty ("proposal", proposal);
    root->setProperty ("distance", distance);
    root->setProperty ("learn", learn);
    juce::Array<juce::var> notCompared;
    for (const auto index : o.notCompared())
        notCompared.add (dynamics::all[index].key);

    root->setProperty ("matched", o.matched());
    root->setProperty ("unreached", unreached);
    root->setProperty ("notCompared", notCompared);
    root->setProperty ("referenceMoreDynamic", o.referenceWider());
    root->setProperty ("evaluations", o.evaluations);
    root->setProperty ("seconds", o.seconds);
    root->setProperty ("jobs", o.jobs);
    root->setProperty ("outOfTime", o.outOfTime);
    // Limits numbers that were not rounded earlier, such as distances and seconds, to four
    // decimals.
    return juce::JSON::toString (juce::var (root), juce::JSON::FormatOptions().withMaxDecimalPlaces (4)) + "\n";
}
