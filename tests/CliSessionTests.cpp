// moray-cli with a whole session: one Learn over every take, the formats it
// writes, and the loudness it reports. The learned take is checked against
// the plug-in's own Learn running here in-process, the formats against the
// reference FLAC decoder, the loudness against what BS.1770 gives a sine.

#include "SavedState.h"
#include "plugin/ParameterIds.h"
#include "support/CliSupport.h"
#include "support/ProcessorHarness.h"
#include "support/StatisticsChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using cli::Scratch;
// The tests below state lengths in samples and convert them with this rate, so 384000 samples are
// 8.0 s and a block of 512 lasts 10.7 ms.
constexpr double rate = 48000.0;

// Gives a mono take of exactly the length asked for, so a test can place a take's end at a chosen
// sample. The seed and style make the takes differ from one another.
juce::AudioBuffer<float> phrase (bass::Style style, int samples, float peak, unsigned seed)
{
    bass::Phrase spec;
    spec.style = style;
    spec.sampleRate = rate;
    // The extra 0.1 s is 4800 samples of margin. The copy below reads the requested number of
    // floats through a bare pointer, so the rendering must not come out shorter than that.
    spec.seconds = static_cast<double> (samples) / rate + 0.1;
    spec.peak = peak;
    spec.seed = seed;
    const auto rendered = bass::render (spec);

    juce::AudioBuffer<float> audio (1, samples);
    audio.copyFrom (0, 0, rendered.data(), samples);
    return audio;
}

// Puts the takes end to end in the order given. The list must not be empty, and each take needs at
// least as many channels as the first, which sets the channel count.
juce::AudioBuffer<float> joined (const std::vector<juce::AudioBuffer<float>>& takes)
{
    int length = 0;
    for (const auto& take : takes)
        length += take.getNumSamples();

    // A new AudioBuffer does not clear its samples. None stay unset here, because the length is
    // the sum of the takes and the loop below fills it without gaps.
    juce::AudioBuffer<float> audio (takes.front().getNumChannels(), length);
    int start = 0;
    for (const auto& take : takes)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            audio.copyFrom (c, start, take, c, 0, take.getNumSamples());
        start += take.getNumSamples();
    }
    return audio;
}

// An unreadable file gives an empty optional, so callers must assert on the result before they
// dereference it.
std::optional<CaptureStatistics> statisticsIn (const juce::File& saved)
{
    juce::MemoryBlock state;
    if (! saved.loadFileAsData (state))
        return std::nullopt;
    return learnStatisticsFrom (state);
}

// A function that returns a value cannot use ASSERT, so a parse failure is recorded with EXPECT
// and the var is returned anyway. Looking up a property in it then gives a void var, not a crash.
juce::var jsonOf (const Subprocess& run)
{
    const auto json = juce::JSON::parse (run.stdOut);
    EXPECT_TRUE (json.isObject()) << run.describe();
    return json;
}

/** The audio of a WAV or AIFF file, and how it stores its samples. */
struct Decoded
{
    juce::AudioBuffer<float> audio;
    unsigned int bits = 0;
    bool isFloat = false;
};

// A file that cannot be read gives no error of its own: it comes back with a depth of 0 and an
// empty buffer, which the callers' checks on depth catch.
Decoded decode (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Decoded decoded;
    if (reader == nullptr)
        return decoded;

    decoded.bits = reader->bitsPerSample;
    decoded.isFloat = reader->usesFloatingPointData;
    // The buffer has to have its final size before the read, which fills just the range it is
    // given. The reader turns integer samples into floats by one fixed scale, so two files holding
    // the same integers give equal floats.
    decoded.audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&decoded.audio, 0, decoded.audio.getNumSamples(), 0, true, true);
    return decoded;
}

/** The FLAC file through the reference decoder, into a WAV at its own depth. */
Decoded decodeFlac (const juce::File& flac)
{
    // 24.flac becomes 24.decoded.wav. Plain "wav" as the extension would name 24.wav, the file the
    // FLAC is about to be compared with, and --force would overwrite it.
    const auto wav = flac.withFileExtension ("decoded.wav");
    const auto run = Subprocess::run (
        { "flac", "--silent", "--decode", "--force", "--output-name", wav.getFullPathName(), flac.getFullPathName() },
        {}, 60000);
    EXPECT_TRUE (run.exitedWith (0)) << run.describe();
    return decode (wav);
}

// Compares exactly, with no tolerance. Buffers of different shape give -1, so a caller expecting 0
// fails on a wrong length or channel count too, and the second buffer is not read out of range.
int differingSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return -1;

    int differing = 0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            differing += a.getSample (c, i) != b.getSample (c, i) ? 1 : 0;
    return differing;
}

/** "input -22.6 LUFS, range 10.0 LU" out of process's report: integrated, range. */
std::pair<double, double> loudnessIn (const juce::String& report, const juce::String& which)
{
    // For "input" the text is cut to "-22.6 LUFS, range 10.0 LU" and whatever follows. The number
    // before " LUFS" is the first figure, and the one after "range " the second, as getDoubleValue
    // stops at the first character that is not part of a number. A report without the heading
    // gives 0 for both.
    const auto figures = report.fromFirstOccurrenceOf ("Loudness (EBU R 128): ", false, false)
                             .fromFirstOccurrenceOf (which + " ", false, false);
    return { figures.upToFirstOccurrenceOf (" LUFS", false, false).getDoubleValue(),
             figures.fromFirstOccurrenceOf ("range ", false, false).getDoubleValue() };
}
} // namespace

// Compares three routes to the same statistics: the takes given separately, the same samples as
// one file, and the processor fed directly. The first two differ just in where the files are
// split, so a block dropped, padded or restarted at a take's end would show as a difference.
TEST (CliSession, TakesLearnedTogetherGiveTheStatisticsOfTheJoinedFileAndOfThePluginsLearn)
{
    Scratch scratch;

    // Eight seconds in all, each take ending inside a block; the last one is
    // far too quiet (and short) to learn from on its own.
    const std::vector<juce::AudioBuffer<float>> takes { phrase (bass::Style::finger, 150001, 0.6f, 3),
                                                        phrase (bass::Style::slap, 133999, 0.8f, 4),
                                                        phrase (bass::Style::pick, 100000, 0.0005f, 5) };
    const char* names[] = { "a.wav", "b.wav", "c.wav" };
    for (size_t i = 0; i < takes.size(); ++i)
        cli::writeWav (scratch.file (names[i]), takes[i], rate, 32);
    // 150001 + 133999 + 100000 samples make 384000, exactly 8.0 s or 750 blocks of 512. The first
    // take ends 497 samples into a block and the second 352 into one. Changing a length breaks the
    // totals checked below.
    const auto session = joined (takes);
    cli::writeWav (scratch.file ("joined.wav"), session, rate, 32);

    const auto together = cli::run ({ "learn", "--together", scratch.path ("a.wav"), scratch.path ("b.wav"),
                                      scratch.path ("c.wav"), "--json", "--save", scratch.path ("all.moray") });
    ASSERT_TRUE (together.exitedWith (0)) << together.describe();
    // The single file also goes through --together, so both runs take the same route and write the
    // same kind of report.
    const auto whole = cli::run (
        { "learn", "--together", scratch.path ("joined.wav"), "--json", "--save", scratch.path ("joined.moray") });
    ASSERT_TRUE (whole.exitedWith (0)) << whole.describe();

    const auto fromTakes = statisticsIn (scratch.file ("all.moray"));
    const auto fromJoined = statisticsIn (scratch.file ("joined.moray"));
    ASSERT_TRUE (fromTakes && fromJoined);
    expectSameStatistics (*fromTakes, *fromJoined);
    // With one count for each sample of the session, nothing was skipped at the joins or in the
    // quiet take.
    EXPECT_EQ (fromTakes->rmsCount, session.getNumSamples());
    EXPECT_EQ (juce::JSON::toString (jsonOf (together)["settings"]), juce::JSON::toString (jsonOf (whole)["settings"]));

    // The plug-in's own Learn over the joined file, in the same blocks.
    ProcessorHarness h (rate, 512, juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono());
    // Learn has to be on before the first block, or the analyzer would miss the start that the
    // command-line runs counted.
    h.set (ParameterIds::learn, 1.0f);
    // The harness passes a sample index that runs on from call to call, so start is used just to
    // size the last block and is not added to the index.
    for (int start = 0; start < session.getNumSamples(); start += 512)
        h.processBlock ([&] (int, juce::int64 i) { return session.getSample (0, static_cast<int> (i)); },
                        juce::jmin (512, session.getNumSamples() - start));
    expectSameStatistics (h.access.analyzer().getStatistics(), *fromTakes);

    // Each take's share, the quiet one counted with the rest.
    const auto report = jsonOf (together);
    // The pointer refers into report, which therefore has to stay alive while the shares are read.
    // It is null if "takes" is not an array.
    const auto* shares = report["takes"].getArray();
    ASSERT_NE (shares, nullptr);
    ASSERT_EQ (shares->size(), 3);
    double counted = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ ((*shares)[i]["file"].toString(), names[i]);
        // A join falls inside a block, so a take's share may be off by one block, 512 / 48000 =
        // 10.7 ms. The sum below is held to 2 ms, so what one take loses another must gain.
        EXPECT_NEAR (static_cast<double> ((*shares)[i]["secondsCounted"]), takes[(size_t) i].getNumSamples() / rate,
                     512 / rate);
        counted += static_cast<double> ((*shares)[i]["secondsCounted"]);
    }
    EXPECT_NEAR (counted, 8.0, 0.002);
    // A peak of 0.0005 is about -66 dBFS and the RMS lies lower still. A level this low shows that
    // the share holds the take's own figure and not the session's.
    EXPECT_LT (static_cast<double> ((*shares)[2]["rmsDb"]), -70.0);

    // By itself c.wav is 100000 samples, 2.1 s, and Learn must fail on it. Its being counted above
    // is thus due to the takes beside it.
    const auto alone = cli::run ({ "learn", "--together", scratch.path ("c.wav") });
    EXPECT_FALSE (alone.exitedWith (0)) << alone.describe();

    // What Learn heard, as loud and as even as process measures the joined file.
    const auto joinedReport = cli::run ({ "process", scratch.path ("joined.wav"), scratch.path ("out.wav") });
    ASSERT_TRUE (joinedReport.exitedWith (0)) << joinedReport.describe();
    // The report prints its figures to one decimal, so rounding alone can set it 0.05 LU apart
    // from the JSON value.
    EXPECT_NEAR (static_cast<double> (report["measurements"]["loudnessRangeLu"]),
                 loudnessIn (joinedReport.stdOut, "input").second, 0.05)
        << joinedReport.stdOut;

    // Past eight seconds every take still counts, to its end.
    const auto longer = cli::run ({ "learn", "--together", scratch.path ("a.wav"), scratch.path ("b.wav"),
                                    scratch.path ("c.wav"), scratch.path ("a.wav"), "--json" });
    ASSERT_TRUE (longer.exitedWith (0)) << longer.describe();
    EXPECT_NEAR (static_cast<double> (jsonOf (longer)["measurements"]["secondsCounted"]),
                 (session.getNumSamples() + takes[0].getNumSamples()) / rate, 0.002);
}

TEST (CliSession, ATakeHoldingSamplesThatAreNoNumbersIsRefusedByEveryCommand)
{
    // One infinite sample, as a damaged recording holds, and one NaN: no
    // figure of the take's could be trusted, so no command reads it.
    Scratch scratch;
    for (const auto value : { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
    {
        // 400000 samples are 8.3 s, enough for Learn to finish, so the take's length cannot be
        // what makes the learn commands fail.
        auto take = phrase (bass::Style::finger, 400000, 0.6f, 3);
        // Sample 48000 lies at 1.0 s, the time the message must name. The file has to be 32-bit
        // float, since integer samples can hold neither infinity nor NaN.
        take.setSample (0, 48000, value);
        cli::writeWav (scratch.file ("take.wav"), take, rate, 32);

        for (const auto& arguments :
             { juce::StringArray { "process", "take.wav", "out.wav" }, juce::StringArray { "learn", "take.wav" },
               juce::StringArray { "learn", "--together", "take.wav" } })
        {
            SCOPED_TRACE (arguments.joinIntoString (" ") + (std::isnan (value) ? " (NaN)" : " (inf)"));
            const auto run = cli::run (arguments, scratch.folder);
            EXPECT_TRUE (run.exitedWith (1)) << run.describe();
            // The name, the start of the reason and the time are checked apart, which leaves the
            // words between them free to differ for infinity and NaN.
            EXPECT_TRUE (run.stdErr.contains ("take.wav is damaged: a sample") && run.stdErr.contains ("at 1.0 s"))
                << run.describe();
            EXPECT_FALSE (scratch.file ("out.wav").exists());
        }
    }
}

TEST (CliSession, ASessionsSavedTakeIsWhatTheHostedPluginOpensAndReDerivesFrom)
{
    Scratch scratch;
    cli::writeWav (scratch.file ("a.wav"), phrase (bass::Style::finger, 300000, 0.6f, 3), rate, 24);
    cli::writeWav (scratch.file ("b.wav"), phrase (bass::Style::slap, 250000, 0.8f, 4), rate, 24);

    // Learns both takes again at each call and returns the proposed settings. The arguments are
    // the same but for the options added, so differing results come from those options.
    const auto learn = [&] (const juce::StringArray& options)
    {
        juce::StringArray arguments { "learn", "--together", scratch.path ("a.wav"), scratch.path ("b.wav"), "--json" };
        arguments.addArray (options);
        const auto run = cli::run (arguments);
        EXPECT_TRUE (run.exitedWith (0)) << run.describe();
        return jsonOf (run)["settings"];
    };
    const auto normal = learn ({ "--save", scratch.path ("all.moray") });
    // Learned without --save, so all.moray keeps the take in its normal mode and the HARD settings
    // can reach process below just by being derived again.
    const auto hard = learn ({ "--comp-mode", "HARD" });
    // If the two modes proposed the same settings, the last check of the test would pass without
    // anything having been derived again.
    ASSERT_NE (juce::JSON::toString (normal), juce::JSON::toString (hard));

    const auto process = [&] (const juce::StringArray& options)
    {
        juce::StringArray arguments { "process", scratch.path ("a.wav"),     scratch.path ("out.wav"),
                                      "--state", scratch.path ("all.moray"), "--auto-release",
                                      "Off" };
        arguments.addArray (options);
        const auto run = cli::run (arguments);
        EXPECT_TRUE (run.exitedWith (0)) << run.describe();
        return run.stdOut;
    };
    // Writes the settings as process prints them, with one decimal each, for example "threshold
    // -23.0 dB, ratio 2.0:1, attack 30.8 ms", so that the whole phrase can be searched for.
    const auto settingsText = [] (const juce::var& s)
    {
        return "threshold " + juce::String (static_cast<double> (s["threshold"]), 1) + " dB, ratio "
               + juce::String (static_cast<double> (s["ratio"]), 1) + ":1, attack "
               + juce::String (static_cast<double> (s["attack"]), 1) + " ms";
    };

    // Every mode's proposal from the one take, with its picture.
    const auto everyMode = cli::run ({ "learn", "--together", scratch.path ("a.wav"), scratch.path ("b.wav"),
                                       "--all-modes", "--json", "--plot", scratch.path ("take.png") });
    ASSERT_TRUE (everyMode.exitedWith (0)) << everyMode.describe();
    const auto everyModeReport = jsonOf (everyMode);
    const auto* table = everyModeReport["allModes"].getArray();
    ASSERT_NE (table, nullptr);
    // Three compressor modes, three play styles and three attack modes make 27 rows.
    EXPECT_EQ (table->size(), 27);
    // getSize gives 0 for a file that does not exist, so the check covers a picture never written
    // as well as an empty one.
    EXPECT_GT (scratch.file ("take.png").getSize(), 0);

    const auto opened = process ({});
    EXPECT_TRUE (opened.contains (settingsText (normal))) << opened << settingsText (normal);
    const auto reDerived = process ({ "--comp-mode", "HARD" });
    EXPECT_TRUE (reDerived.contains (settingsText (hard))) << reDerived << settingsText (hard);
}

TEST (CliSession, EachFormatHoldsTheSamplesTheWavHoldsAtItsDepth)
{
    Scratch scratch;
    cli::writeWav (scratch.file ("in.wav"), cli::bassPhrase (2, rate, 3.0), rate, 24);

    const auto process = [&] (const juce::String& output, const juce::StringArray& options)
    {
        juce::StringArray arguments { "process", scratch.path ("in.wav"), scratch.path (output), "--ratio", "4" };
        arguments.addArray (options);
        const auto run = cli::run (arguments);
        EXPECT_TRUE (run.exitedWith (0)) << run.describe();
        return run.stdOut;
    };

    struct Case
    {
        // Null means that --bits is not passed, so the 24-bit case also pins the default depth for
        // this 24-bit input.
        const char* bits;
        unsigned int depth;
        const char* says;
    };
    for (const auto& c : { Case { nullptr, 24, "24-bit" }, Case { "16", 16, "16-bit" } })
    {
        SCOPED_TRACE (c.depth);
        const auto options = c.bits != nullptr ? juce::StringArray { "--bits", c.bits } : juce::StringArray();
        const auto stem = juce::String (c.depth);
        process (stem + ".wav", options);
        EXPECT_TRUE (process (stem + ".flac", options).contains (juce::String (c.says) + " FLAC"));
        EXPECT_TRUE (process (stem + ".aiff", options).contains (juce::String (c.says) + " AIFF"));

        const auto wav = decode (scratch.file (stem + ".wav"));
        // The FLAC is read by a decoder independent of the code under test, and the decoded WAV
        // keeps the FLAC's depth, which is how flac.bits can be checked.
        const auto flac = decodeFlac (scratch.file (stem + ".flac"));
        const auto aiff = decode (scratch.file (stem + ".aiff"));
        EXPECT_EQ (wav.bits, c.depth);
        EXPECT_EQ (flac.bits, c.depth);
        EXPECT_EQ (aiff.bits, c.depth);
        EXPECT_EQ (differingSamples (flac.audio, wav.audio), 0);
        EXPECT_EQ (differingSamples (aiff.audio, wav.audio), 0);
        // Three silent files would also agree with one another, so the WAV must hold a real
        // signal.
        EXPECT_GT (wav.audio.getMagnitude (0, wav.audio.getNumSamples()), 0.1f);
    }

    process ("float.wav", { "--bits", "32f" });
    const auto asFloat = decode (scratch.file ("float.wav"));
    // The depth alone would not do: a 32-bit WAV can hold integers as well.
    EXPECT_TRUE (asFloat.isFloat);
    EXPECT_EQ (asFloat.bits, 32u);

    // A FLAC is never written over itself.
    const auto before = scratch.file ("24.flac").loadFileAsString();
    // The file comes from the 24-bit case, so this step has to follow the loop. Both the refusal
    // and the unchanged content matter, since a run could fail after it had begun to write.
    const auto over = cli::run ({ "process", scratch.path ("24.flac"), scratch.path ("24.flac") });
    EXPECT_TRUE (over.exitedWith (2)) << over.describe();
    EXPECT_EQ (scratch.file ("24.flac").loadFileAsString(), before);
}

TEST (CliSession, LoudnessOfTwoSineLevelsIsWhatBs1770Gives)
{
    // A 997 Hz sine on both channels, 10 s at -30 dBFS peak then 10 s at -20:
    // each level reads its own value in LUFS, so the gated integrated loudness
    // is their mean power, -22.6 LUFS, and the loudness range spans 10 LU.
    Scratch scratch;
    juce::AudioBuffer<float> audio (2, static_cast<int> (rate * 20.0));
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        // 0.0316 is 10^(-30/20) and 0.1 is 10^(-20/20). The change comes at sample 480000, after
        // 9970 whole cycles, so the sine is at a zero crossing and the step adds no click.
        const float amplitude = i < audio.getNumSamples() / 2 ? 0.031622777f : 0.1f;
        const auto value = amplitude * std::sin (juce::MathConstants<double>::twoPi * 997.0 * i / rate);
        audio.setSample (0, i, static_cast<float> (value));
        audio.setSample (1, i, static_cast<float> (value));
    }
    cli::writeWav (scratch.file ("sine.wav"), audio, rate, 32);

    // Ratio 1 and no make-up: the output is the input.
    const auto run = cli::run (
        { "process", scratch.path ("sine.wav"), scratch.path ("out.wav"), "--ratio", "1", "--auto-make-up", "Off" });
    ASSERT_TRUE (run.exitedWith (0)) << run.describe();

    // The powers are 10^(-30/10) = 0.001 and 10^(-20/10) = 0.01, their mean 0.0055, or -22.6 dB.
    // The relative gate lies 10 LU below that, at -32.6, so the quieter half still counts.
    const auto expectedLufs = 10.0 * std::log10 ((0.001 + 0.01) / 2.0);
    for (const auto* which : { "input", "output" })
    {
        SCOPED_TRACE (which);
        const auto [integrated, range] = loudnessIn (run.stdOut, which);
        EXPECT_NEAR (integrated, expectedLufs, 0.1) << run.stdOut;
        EXPECT_NEAR (range, 10.0, 0.2) << run.stdOut;
    }
    EXPECT_TRUE (run.stdOut.contains ("as even as it was")) << run.stdOut;
}
