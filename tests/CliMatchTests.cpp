// learn --match through moray-cli: a reference Moray made at settings the
// search is not told is matched, figure by figure; a reference more dynamic
// than the take is said to be out of reach; the number of workers changes
// nothing; bad input gets its message and status.

#include "SavedState.h"
#include "support/CliSupport.h"

#include <gtest/gtest.h>

namespace
{
using cli::Scratch;
// The rate of all the audio rendered here except the 44.1 kHz reference. Sample counts follow from
// it: ten seconds of silence is 10.0 * rate = 480000 samples.
constexpr double rate = 48000.0;

/** A finger line played with dynamics, on each channel. */
juce::AudioBuffer<float> dynamicTake (double seconds, double sampleRate = rate, int channels = 1)
{
    bass::Phrase spec;
    spec.sampleRate = sampleRate;
    spec.seconds = seconds;
    spec.peak = 0.8f;
    // The seed is fixed, so calls differ only in length, rate and channel count.
    spec.seed = 5;
    const auto line = bass::renderWithDynamics (spec);

    // The length comes from the rendered line, not from seconds * rate, so each copy below covers
    // the whole of it. Every channel gets the same samples.
    juce::AudioBuffer<float> take (channels, static_cast<int> (line.size()));
    for (int c = 0; c < channels; ++c)
        take.copyFrom (c, 0, line.data(), take.getNumSamples());
    return take;
}

// Reads a run's standard output as one JSON object. The check is an EXPECT because ASSERT needs a
// function that returns void; after a failure the caller goes on with a value whose keys all read
// as void.
juce::var matchJson (const Subprocess& run)
{
    const auto parsed = juce::JSON::parse (run.stdOut);
    EXPECT_TRUE (parsed.isObject()) << run.describe();
    return parsed;
}

// A key that is absent reads as 0.0, which satisfies any check for less than a positive limit.
double distanceOf (const juce::var& report, const char* which)
{
    return static_cast<double> (report["distance"][which]);
}

/** A take with dynamics and a reference Moray made of it at hidden settings. */
struct MorayReference : Scratch
{
    // Each test that declares one gets its own pair of files. The take has to be on disk first,
    // since the process run reads it from there to make the reference.
    MorayReference()
    {
        cli::writeWav (file ("take.wav"), dynamicTake (24.0), rate, 32);
        // These settings stay here: the learn runs are handed only the two WAV files and have to
        // find their way back from the audio.
        const auto made = cli::run ({ "process", path ("take.wav"), path ("reference.wav"), "--threshold", "-34",
                                      "--ratio", "5", "--attack", "4", "--release", "250", "--auto-release", "Off" });
        EXPECT_TRUE (made.exitedWith (0)) << made.describe();
    }
};
} // namespace

TEST (CliMatch, AReferenceMorayMadeIsMatchedFigureByFigureAndSavedWithTheTake)
{
    MorayReference scratch;
    // The reference is the value of --match; the take is the positional argument.
    const auto run = cli::run ({ "learn", "--match", scratch.path ("reference.wav"), scratch.path ("take.wav"),
                                 "--budget", "120", "--jobs", "2", "--json", "--save", scratch.path ("matched.moray"),
                                 "--plot", scratch.path ("match.png") });
    ASSERT_TRUE (run.exitedWith (0)) << run.describe();
    const auto report = matchJson (run);

    // Shows that the take starts well away from the reference, so the small distance afterwards is
    // the search's doing.
    EXPECT_GT (distanceOf (report, "before"), 1.0) << run.stdOut;
    EXPECT_LT (distanceOf (report, "after"), 0.3) << run.stdOut;
    EXPECT_LT (distanceOf (report, "after"), distanceOf (report, "learn")) << run.stdOut;
    EXPECT_TRUE (static_cast<bool> (report["matched"])) << run.stdOut;
    EXPECT_EQ (report["unreached"].size(), 0) << run.stdOut;
    // The budget is an inclusive cap: 120 evaluations pass, 121 do not.
    EXPECT_LE (static_cast<int> (report["evaluations"]), 120);

    // What --save keeps opens as the proposal, with the take to re-derive from.
    juce::MemoryBlock saved;
    // Loaded as raw bytes because both readers below, of the settings and of the Learn statistics,
    // work on the same block.
    ASSERT_TRUE (scratch.file ("matched.moray").loadFileAsData (saved));
    const auto document = pluginStateFromHostState (saved);
    ASSERT_NE (document, nullptr);
    const auto proposal = report["proposal"];
    // Each pair is the id in the saved document and the key in the JSON proposal. They are spelled
    // alike here but looked up in two different places.
    for (const auto& [id, key] :
         { std::pair { "threshold", "threshold" }, std::pair { "ratio", "ratio" }, std::pair { "attack", "attack" } })
    {
        const auto* param = document->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << id;
        // The tolerance leaves room for rounding between the two files: -34.0 against -33.99995
        // passes, against -33.9998 it fails.
        EXPECT_NEAR (param->getDoubleAttribute ("value"), static_cast<double> (proposal[key]), 1e-4) << id;
    }
    EXPECT_TRUE (learnStatisticsFrom (saved).has_value());

    // An unreadable picture loads as a null image of width 0, so the width check catches that as
    // well.
    const auto picture = juce::ImageFileFormat::loadFrom (scratch.file ("match.png"));
    EXPECT_EQ (picture.getWidth(), 1200);

    // --match-loudness: Output brings the loudness to the reference's too.
    const auto loud = cli::run ({ "learn", "--match", scratch.path ("reference.wav"), scratch.path ("take.wav"),
                                  "--budget", "40", "--match-loudness", "--json" });
    ASSERT_TRUE (loud.exitedWith (0)) << loud.describe();
    const auto matched = matchJson (loud);
    EXPECT_TRUE (matched["proposal"].hasProperty ("output")) << loud.stdOut;
    // With the reference at -20.0 LUFS, a result of -20.05 passes and -20.2 fails.
    EXPECT_NEAR (static_cast<double> (matched["take"]["after"]["integratedLufs"]),
                 static_cast<double> (matched["reference"]["dynamics"]["integratedLufs"]), 0.1)
        << loud.stdOut;
}

TEST (CliMatch, AReferenceAtAnotherRateWithAnotherChannelCountIsMatchedAsWell)
{
    MorayReference scratch;
    // The line is rendered anew at 44.1 kHz in stereo, while the take stays at 48 kHz in mono.
    cli::writeWav (scratch.file ("line-44k.wav"), dynamicTake (24.0, 44100.0, 2), 44100.0, 24);
    const auto made =
        cli::run ({ "process", scratch.path ("line-44k.wav"), scratch.path ("reference-44k.wav"), "--threshold", "-34",
                    "--ratio", "5", "--attack", "4", "--release", "250", "--auto-release", "Off" });
    ASSERT_TRUE (made.exitedWith (0)) << made.describe();

    const auto run = cli::run ({ "learn", "--match", scratch.path ("reference-44k.wav"), scratch.path ("take.wav"),
                                 "--budget", "80", "--json" });
    ASSERT_TRUE (run.exitedWith (0)) << run.describe();
    const auto report = matchJson (run);
    EXPECT_LT (distanceOf (report, "after"), 0.5) << run.stdOut;
    // Whichever limit is lower decides: from 0.8 before, the distance must fall under 0.4; from
    // 2.0, the 0.5 above is the stricter. Were both figures absent, 0 < 0 would fail here.
    EXPECT_LT (distanceOf (report, "after"), 0.5 * distanceOf (report, "before")) << run.stdOut;
}

TEST (CliMatch, AnyNumberOfWorkersProposesTheSame)
{
    MorayReference scratch;
    juce::var proposals[2];
    int i = 0;
    for (const auto* jobs : { "1", "3" })
    {
        const auto run = cli::run ({ "learn", "--match", scratch.path ("reference.wav"), scratch.path ("take.wav"),
                                     "--budget", "60", "--jobs", jobs, "--json" });
        ASSERT_TRUE (run.exitedWith (0)) << run.describe();
        proposals[i++] = matchJson (run)["proposal"];
    }
    // Compared as text, without a tolerance, so every digit of every setting has to agree.
    EXPECT_EQ (juce::JSON::toString (proposals[0]), juce::JSON::toString (proposals[1]));
}

TEST (CliMatch, AReferenceMoreDynamicThanTheTakeIsSaidToBeOutOfReach)
{
    MorayReference scratch;
    // The roles are swapped below: this heavily compressed copy becomes the take, and the
    // untouched take its reference.
    const auto squashed = cli::run ({ "process", scratch.path ("take.wav"), scratch.path ("squashed.wav"),
                                      "--threshold", "-45", "--ratio", "20", "--attack", "0.5" });
    ASSERT_TRUE (squashed.exitedWith (0)) << squashed.describe();

    const auto json = cli::run (
        { "learn", "--match", scratch.path ("take.wav"), scratch.path ("squashed.wav"), "--budget", "60", "--json" });
    // A reference out of reach is still a completed run, so the status is 0 and the verdict is in
    // the report.
    ASSERT_TRUE (json.exitedWith (0)) << json.describe();
    const auto report = matchJson (json);
    EXPECT_FALSE (static_cast<bool> (report["matched"])) << json.stdOut;
    EXPECT_TRUE (static_cast<bool> (report["referenceMoreDynamic"])) << json.stdOut;
    EXPECT_TRUE (report["unreached"].getArray()->contains ("loudnessRange")) << json.stdOut;

    const auto text =
        cli::run ({ "learn", "--match", scratch.path ("take.wav"), scratch.path ("squashed.wav"), "--budget", "40" });
    ASSERT_TRUE (text.exitedWith (0)) << text.describe();
    EXPECT_TRUE (text.stdOut.contains ("Not matched")) << text.stdOut;
    EXPECT_TRUE (text.stdOut.contains ("a compressor only narrows dynamics")) << text.stdOut;
    // The search is case-sensitive, so "Not matched" does not count as "Matched:".
    EXPECT_FALSE (text.stdOut.contains ("Matched:")) << text.stdOut;
}

TEST (CliMatch, AFigureTheTakeCannotShowIsNamedAndNothingIsCalledMatched)
{
    // Notes 200 ms apart: none lasts long enough for its decay to be measured.
    MorayReference scratch;
    bass::Phrase spec;
    spec.sampleRate = rate;
    // Longer than the 8 s that matching needs, so the run is not refused for length.
    spec.seconds = 12.0;
    spec.notesPerSecond = 5.0;
    const auto quick = bass::render (spec);
    juce::AudioBuffer<float> take (1, static_cast<int> (quick.size()));
    take.copyFrom (0, 0, quick.data(), take.getNumSamples());
    cli::writeWav (scratch.file ("quick.wav"), take, rate, 24);

    const auto run = cli::run (
        { "learn", "--match", scratch.path ("reference.wav"), scratch.path ("quick.wav"), "--budget", "40", "--json" });
    ASSERT_TRUE (run.exitedWith (0)) << run.describe();
    const auto report = matchJson (run);
    EXPECT_TRUE (report["notCompared"].getArray()->contains ("noteDecay")) << run.stdOut;
    // One figure left uncompared is enough to withhold the verdict.
    EXPECT_FALSE (static_cast<bool> (report["matched"])) << run.stdOut;
}

TEST (CliMatch, BadInputGetsItsMessageAndStatusAndWritesNothing)
{
    MorayReference scratch;
    // Ten seconds is past the 8 s minimum, so only the silence can be the reason for refusal.
    juce::AudioBuffer<float> silence (1, static_cast<int> (10.0 * rate));
    silence.clear();
    cli::writeWav (scratch.file ("silence.wav"), silence, rate, 16);
    cli::writeWav (scratch.file ("short.wav"), dynamicTake (4.0), rate, 16);
    // Shorter than the 400 ms block of EBU R 128 loudness, yet it must get the same message as the
    // 4 s file.
    cli::writeWav (scratch.file ("blip.wav"), dynamicTake (0.3), rate, 16);
    // The file exists and has an audio name, but its content is plain text.
    ASSERT_TRUE (scratch.file ("text.wav").replaceWithText ("no audio here"));

    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        // In the table, 1 goes with a file that cannot be read, 2 with a wrong command line, 3
        // with silence and 4 with too little audio.
        int status;
        const char* message;
    };
    const auto take = scratch.path ("take.wav"), reference = scratch.path ("reference.wav");
    const Case cases[] {
        { "a silent reference", { "--match", scratch.path ("silence.wav"), take }, 3, "is silent" },
        { "a silent take", { "--match", reference, scratch.path ("silence.wav") }, 3, "is silent" },
        { "a short reference", { "--match", scratch.path ("short.wav"), take }, 4, "matching needs 8 s" },
        { "a take shorter than a loudness block",
          { "--match", reference, scratch.path ("blip.wav") },
          4,
          "matching needs 8 s" },
        { "an unreadable reference", { "--match", scratch.path ("text.wav"), take }, 1, "text.wav" },
        { "a missing take", { "--match", reference, scratch.path ("none.wav") }, 1, "none.wav" },
        { "no take", { "--match", reference }, 2, "usage" },
        { "a budget of nothing", { "--match", reference, take, "--budget", "0" }, 2, "--budget 0" },
        { "a budget in hours", { "--match", reference, take, "--budget", "2h" }, 2, "--budget 2h" },
        { "every mode's table", { "--match", reference, take, "--all-modes" }, 2, "--all-modes" },
        { "the reference saved over", { "--match", reference, take, "--save", reference }, 2, "reference.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray arguments { "learn" };
        arguments.addArray (c.arguments);
        // Gives each case an output that must not appear. The case with its own --save keeps it,
        // as its target is the point.
        if (! c.arguments.contains ("--save"))
            arguments.addArray ({ "--save", scratch.path ("out.moray") });
        const auto run = cli::run (arguments);
        EXPECT_TRUE (run.exitedWith (c.status)) << run.describe();
        EXPECT_TRUE (run.stdErr.contains (c.message)) << run.describe();
        // The cases share one folder, so a file left by one would fail those after it too.
        EXPECT_FALSE (scratch.file ("out.moray").exists());
    }
}
