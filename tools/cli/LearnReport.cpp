/*
 * Turns the raw statistics of a Learn capture into levels, times and counts, and writes a finished
 * outcome as a plain text report or as JSON. The measuring step comes first: its result sits in
 * the outcome that both writers read, and it also decides whether a saved state holds a take worth
 * proposing from. Both writers show whatever measurements and takes are present, then let the
 * result decide between proposed settings and an explanation. They share the wording for an
 * incomplete capture, so the two outputs give the same reason.
 */
#include "LearnReport.h"

#include "dsp/SuggestionRules.h"

#include <cmath>

namespace
{
double toDb (double gain)
{
    return gain > 0.0 ? std::max (-100.0, 20.0 * std::log10 (gain)) : -100.0;
}

juce::String fixed (double value, int decimals)
{
    return juce::String (value, decimals);
}

// Pads the label to 18 characters so the values line up. A longer label is not cut; it pushes its
// value to the right.
juce::String row (const juce::String& label, const juce::String& value)
{
    return "  " + label.paddedRight (' ', 18) + value + "\n";
}

// Reads the number back out of the displayed text, so the JSON carries exactly the precision shown
// in the report.
juce::var number (const juce::String& displayed)
{
    return displayed.getDoubleValue();
}

juce::var rounded (double value, double step)
{
    return std::round (value / step) * step;
}

// The modes are written only on request: each row of the full table needs them to be told apart,
// while the chosen proposal has them in an object of its own. The new object is reference counted,
// and the returned var takes hold of it.
juce::var proposalJson (const Proposal& p, bool withModes)
{
    auto* object = new juce::DynamicObject();

    if (withModes)
    {
        object->setProperty ("compMode", p.compMode);
        object->setProperty ("playStyle", p.playStyle);
        object->setProperty ("attackMode", p.attackMode);
    }

    object->setProperty ("threshold", number (p.threshold));
    object->setProperty ("ratio", number (p.ratio));
    object->setProperty ("attack", number (p.attack));
    object->setProperty ("release", number (p.release));
    return object;
}

const char* resultName (LearnOutcome::Result result)
{
    switch (result)
    {
        case LearnOutcome::Result::learned: return "learned";
        case LearnOutcome::Result::failed: return "failed";
        // Leaves the switch for the return below, so every path yields a name.
        case LearnOutcome::Result::incomplete: break;
    }
    return "incomplete";
}
} // namespace

Measurements measure (const CaptureStatistics& s, double sampleRate)
{
    Measurements m;
    const double samples = static_cast<double> (s.totalSamplesProcessed);
    // RMS is the root of the mean square over all samples processed. The guard keeps an empty
    // capture from dividing zero by zero; it reads -100 dB instead.
    m.rmsDb = toDb (samples > 0.0 ? std::sqrt (s.totalSumSquares / samples) : 0.0);
    m.peakDb = toDb (s.detectedPeak);
    // A difference of decibels is a ratio of levels: a peak of -6 over an RMS of -18 gives a crest
    // of 12 dB. In silence both sit at the floor and the crest is 0.
    m.crestDb = m.peakDb - m.rmsDb;
    m.envelopeRises = s.transientCount;

    // With no rises the mean stays empty rather than 0, so the report leaves it out and the JSON
    // has null.
    if (s.transientCount > 0)
        m.meanRiseTimeMs = static_cast<double> (s.totalRiseTimeMs) / s.transientCount;

    // Counted time comes from rmsCount, not from the total used for the RMS above: 96000 at 48000
    // Hz is 2 s.
    m.secondsCounted = sampleRate > 0.0 ? s.rmsCount / sampleRate : 0.0;
    m.sufficient = holdsEnoughSignal (s);
    return m;
}

bool holdsUsableTake (const juce::MemoryBlock& hostState)
{
    const auto statistics = learnStatisticsFrom (hostState);
    // The sample rate passed here affects only secondsCounted, which is not read, so any rate
    // gives the same answer. The has_value test must come first, as it guards the dereference.
    return statistics.has_value() && measure (*statistics, 48000.0).sufficient;
}

// Starts in lower case: the JSON uses the text as it is, and the text report capitalises the first
// letter. Missing measurements count as 0 s.
juce::String incompleteMessage (const LearnOutcome& outcome)
{
    const double counted = outcome.measurements ? outcome.measurements->secondsCounted : 0.0;

    if (! outcome.takes.empty())
        return "the takes held " + fixed (counted, 1) + " s of signal together, and Learn needs "
               + fixed (outcome.secondsNeeded, 1)
               + " s (blocks count once the level of all it has heard is above -60 dBFS). Add takes, or louder ones.";

    return "the file ended before Learn finished: Moray counted " + fixed (counted, 1) + " s of signal in its "
           + fixed (outcome.fileSeconds, 1) + " s, and Learn needs " + fixed (outcome.secondsNeeded, 1)
           + " s (blocks count once the level of all it has heard is above -60 dBFS, so silence before the"
           + " playing does not" + (outcome.channels > 1 ? "; Learn listens to the first channel" : "")
           + "). Use a longer or louder recording.";
}

// Builds the text from top to bottom and returns early for a failed or incomplete capture, so the
// proposals at the end appear only for a learned one.
juce::String formatReport (const LearnOutcome& o)
{
    juce::String text;
    text << "Learn: " << o.fileName << " (" << juce::String (juce::roundToInt (o.sampleRate)) << " Hz, "
         << (o.channels == 1 ? "mono" : "stereo") << ", " << fixed (o.fileSeconds, 1) << " s)\n\n";

    if (! o.takes.empty())
    {
        const double counted = o.measurements ? o.measurements->secondsCounted : 0.0;
        text << juce::String ("Takes").paddedRight (' ', 32) << juce::String ("length").paddedLeft (' ', 8)
             << juce::String ("counted").paddedLeft (' ', 10) << juce::String ("share").paddedLeft (' ', 8)
             << juce::String ("RMS level").paddedLeft (' ', 13) << "\n";

        for (const auto& take : o.takes)
        {
            // Share of the counted time, not of the file length: 2 s out of 8 s counted is 25%.
            // Each share is rounded by itself, so the column may not add up to 100.
            const auto share = counted > 0.0 ? take.secondsCounted / counted * 100.0 : 0.0;
            auto name = take.fileName;
            // Keeps the name within its 30 columns: 27 characters and three dots. With the indent
            // of two this matches the 32 columns of the heading.
            if (name.length() > 30)
                name = name.substring (0, 27) + "...";
            text << "  " << name.paddedRight (' ', 30) << (fixed (take.seconds, 1) + " s").paddedLeft (' ', 8)
                 << (fixed (take.secondsCounted, 1) + " s").paddedLeft (' ', 10)
                 << (juce::String (juce::roundToInt (share)) + "%").paddedLeft (' ', 8)
                 << (fixed (take.rmsDb, 1) + " dBFS").paddedLeft (' ', 13) << "\n";
        }
        text << "\n";
    }

    if (o.measurements)
    {
        const auto& m = *o.measurements;
        // A single file is listened to only until enough is counted, whereas takes are heard to
        // their ends, so the needed time is worded differently.
        const auto counted = o.takes.empty()
                                 ? " s (Learn listens for " + fixed (o.secondsNeeded, 1) + " s)"
                                 : " s (every take to its end; Learn needs " + fixed (o.secondsNeeded, 1) + " s)";
        text << "What Moray measured" << (o.channels == 1 ? "" : " on the first channel") << "\n"
             << row ("RMS level", fixed (m.rmsDb, 1) + " dBFS") << row ("Peak level", fixed (m.peakDb, 1) + " dBFS")
             << row ("Crest factor", fixed (m.crestDb, 1) + " dB")
             << row ("Envelope rises",
                     juce::String (m.envelopeRises)
                         + (m.meanRiseTimeMs ? ", mean rise time " + fixed (*m.meanRiseTimeMs, 1) + " ms"
                                             : juce::String()))
             << row ("Signal counted", fixed (m.secondsCounted, 1) + counted)
             << (o.loudnessRangeLu ? row ("Loudness range", fixed (*o.loudnessRangeLu, 1)
                                                                + " LU (EBU Tech 3342, all channels, all Learn heard)")
                                   : juce::String())
             << "\n";
    }

    if (o.result == LearnOutcome::Result::failed)
        return text + learnFailedTitle + "\n" + learnFailedMessage + "\n";

    if (o.result == LearnOutcome::Result::incomplete)
    {
        const auto message = incompleteMessage (o);
        return text + message.substring (0, 1).toUpperCase() + message.substring (1) + "\n";
    }

    const auto& p = o.chosen;
    text << "Proposed settings (" << p.compMode << ", " << p.playStyle << ", " << p.attackMode << ")\n"
         << row ("Threshold", p.threshold + " dB") << row ("Ratio", p.ratio + ":1") << row ("Attack", p.attack + " ms")
         << row ("Release", p.release + " ms");

    if (! o.allModes.empty())
    {
        // The four leading spaces stand over the indent and the star column of the rows below.
        text << "\nEvery mode (COMP MODE, PLAY STYLE, ATTACK MODE; * the one chosen)\n"
             << "    " << juce::String ("COMP").paddedRight (' ', 8) << juce::String ("STYLE").paddedRight (' ', 8)
             << juce::String ("ATTACK").paddedRight (' ', 8) << juce::String ("Threshold").paddedLeft (' ', 11)
             << juce::String ("Ratio").paddedLeft (' ', 8) << juce::String ("Attack").paddedLeft (' ', 10)
             << juce::String ("Release").paddedLeft (' ', 10) << "\n";

        for (const auto& q : o.allModes)
        {
            // The chosen row is found by its three modes alone; the settings are not compared.
            const bool isChosen =
                q.compMode == p.compMode && q.playStyle == p.playStyle && q.attackMode == p.attackMode;
            text << "  " << (isChosen ? "* " : "  ") << q.compMode.paddedRight (' ', 8)
                 << q.playStyle.paddedRight (' ', 8) << q.attackMode.paddedRight (' ', 8)
                 << (q.threshold + " dB").paddedLeft (' ', 11) << (q.ratio + ":1").paddedLeft (' ', 8)
                 << (q.attack + " ms").paddedLeft (' ', 10) << (q.release + " ms").paddedLeft (' ', 10) << "\n";
        }
    }

    return text;
}

// Optional parts are left out as whole keys, except the two optional measurements, which stay
// present as null. Settings appear only for a learned result, and a message only for the other
// two.
juce::String formatJson (const LearnOutcome& o)
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("file", o.fileName);
    root->setProperty ("sampleRate", o.sampleRate);
    root->setProperty ("channels", o.channels);
    root->setProperty ("seconds", rounded (o.fileSeconds, 0.001));
    root->setProperty ("result", resultName (o.result));

    if (o.measurements)
    {
        const auto& m = *o.measurements;
        auto* measured = new juce::DynamicObject();
        measured->setProperty ("rmsDb", rounded (m.rmsDb, 0.01));
        measured->setProperty ("peakDb", rounded (m.peakDb, 0.01));
        measured->setProperty ("crestDb", rounded (m.crestDb, 0.01));
        measured->setProperty ("envelopeRises", m.envelopeRises);
        // The helper returns a var, so both branches have the same type and the empty one prints
        // as null.
        measured->setProperty ("meanRiseTimeMs", m.meanRiseTimeMs ? rounded (*m.meanRiseTimeMs, 0.01) : juce::var());
        measured->setProperty ("secondsCounted", rounded (m.secondsCounted, 0.001));
        measured->setProperty ("secondsNeeded", o.secondsNeeded);
        measured->setProperty ("loudnessRangeLu", o.loudnessRangeLu ? rounded (*o.loudnessRangeLu, 0.01) : juce::var());
        root->setProperty ("measurements", measured);
    }

    if (! o.takes.empty())
    {
        juce::Array<juce::var> takes;
        for (const auto& take : o.takes)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("file", take.fileName);
            entry->setProperty ("seconds", rounded (take.seconds, 0.001));
            entry->setProperty ("secondsCounted", rounded (take.secondsCounted, 0.001));
            entry->setProperty ("rmsDb", rounded (take.rmsDb, 0.01));
            // Adding the pointer wraps it in a var, which then shares ownership of the entry.
            takes.add (entry);
        }
        root->setProperty ("takes", takes);
    }

    if (o.result == LearnOutcome::Result::failed)
        root->setProperty ("message", juce::String (learnFailedTitle) + ": " + learnFailedMessage);
    else if (o.result == LearnOutcome::Result::incomplete)
        root->setProperty ("message", incompleteMessage (o));

    if (o.result == LearnOutcome::Result::learned)
    {
        auto* modes = new juce::DynamicObject();
        modes->setProperty ("compMode", o.chosen.compMode);
        modes->setProperty ("playStyle", o.chosen.playStyle);
        modes->setProperty ("attackMode", o.chosen.attackMode);
        root->setProperty ("modes", modes);
        // Without modes, since they were just written under their own key.
        root->setProperty ("settings", proposalJson (o.chosen, false));

        if (! o.allModes.empty())
        {
            juce::Array<juce::var> table;
            for (const auto& p : o.allModes)
                table.add (proposalJson (p, true));
            root->setProperty ("allModes", table);
        }
    }

    // Ten significant digits print -17.76 as -17.76, not -17.760000000000002.
    return juce::JSON::toString (juce::var (root), juce::JSON::FormatOptions().withMaxDecimalPlaces (10)) + "\n";
}
