// Whole sessions: moray-cli on many files at once, one bad file among them.

#include "support/CliSupport.h"

#include <gtest/gtest.h>

namespace
{
using cli::Scratch;

bool sameSamples (const juce::File& a, const juce::File& b)
{
    const auto x = wav_files::read (a), y = wav_files::read (b);
    if (x.getNumChannels() != y.getNumChannels() || x.getNumSamples() != y.getNumSamples() || x.getNumSamples() == 0)
        return false;
    for (int c = 0; c < x.getNumChannels(); ++c)
        for (int i = 0; i < x.getNumSamples(); ++i)
            if (x.getSample (c, i) != y.getSample (c, i))
                return false;
    return true;
}

/** Three takes, one of them not audio. */
void writeSession (const Scratch& scratch)
{
    cli::writeWav (scratch.file ("take1.wav"), cli::bassPhrase (1, 48000.0, 9.0), 48000.0, 24);
    cli::writeWav (scratch.file ("take2.wav"), cli::bassPhrase (2, 44100.0, 9.0), 44100.0, 32);
    scratch.file ("notes.wav").replaceWithText ("not audio");
    scratch.file ("out").createDirectory();
}
} // namespace

TEST (CliBatch, ProcessesEveryGoodFileAsAloneAndReportsTheBadOne)
{
    Scratch scratch;
    writeSession (scratch);

    const auto run = cli::run ({ "process", "take1.wav", "notes.wav", "take2.wav", "--out-dir", "out", "--jobs", "2",
                                 "--threshold", "-30", "--ratio", "5" },
                               scratch.folder);

    // One line per file: the good ones on standard output, the bad one on
    // standard error; the status says not all succeeded.
    EXPECT_TRUE (run.exitedWith (1)) << run.describe();
    auto lines = juce::StringArray::fromLines (run.stdOut.trim());
    ASSERT_EQ (lines.size(), 4) << run.stdOut;
    EXPECT_TRUE (lines[0].startsWith ("Moray: "));
    EXPECT_EQ (lines[3], "Processed 2 of 3 files into out (1 failed)");

    // Progress lines come as files finish, numbered in that order.
    juce::StringArray progress { lines[1].fromFirstOccurrenceOf ("] ", false, false),
                                 lines[2].fromFirstOccurrenceOf ("] ", false, false) };
    progress.sort (false);
    EXPECT_EQ (progress, juce::StringArray ({ "take1.wav -> out/take1.wav", "take2.wav -> out/take2.wav" }));
    EXPECT_TRUE (run.stdErr.endsWith ("notes.wav: notes.wav is not a readable WAV file (damaged, or an encoding "
                                      "moray-cli does not read)\n"))
        << run.stdErr;

    // Each output is what the file gives when processed alone.
    const juce::StringArray made { "take1.wav", "take2.wav" };
    juce::StringArray inOut;
    for (const auto& file : scratch.file ("out").findChildFiles (juce::File::findFiles, false))
        inOut.add (file.getFileName());
    inOut.sort (false);
    EXPECT_EQ (inOut, made) << "nothing else in the folder, no temporary file";

    for (const auto& name : made)
    {
        SCOPED_TRACE (name);
        const auto alone =
            cli::run ({ "process", name, "alone.wav", "--threshold", "-30", "--ratio", "5" }, scratch.folder);
        ASSERT_TRUE (alone.exitedWith (0)) << alone.describe();
        EXPECT_TRUE (sameSamples (scratch.file ("alone.wav"), scratch.file ("out").getChildFile (name)));
    }
}

TEST (CliBatch, RefusesTwoInputsThatWouldWriteTheSameOutput)
{
    Scratch scratch;
    writeSession (scratch);
    scratch.file ("other").createDirectory();
    ASSERT_TRUE (scratch.file ("take1.wav").copyFileTo (scratch.file ("other/take1.wav")));

    const auto run = cli::run ({ "process", "take1.wav", "other/take1.wav", "--out-dir", "out" }, scratch.folder);
    EXPECT_TRUE (run.exitedWith (2)) << run.describe();
    EXPECT_TRUE (run.stdErr.contains ("take1.wav and other/take1.wav would both become out/take1.wav")) << run.stdErr;
    EXPECT_TRUE (scratch.file ("out").findChildFiles (juce::File::findFiles, false).isEmpty());
}

TEST (CliBatch, LearnGivesOneJsonDocumentWithAnEntryPerFile)
{
    Scratch scratch;
    writeSession (scratch);

    const auto run = cli::run ({ "learn", "take1.wav", "notes.wav", "take2.wav", "--json" }, scratch.folder);
    EXPECT_TRUE (run.exitedWith (1)) << run.describe();

    const auto json = juce::JSON::parse (run.stdOut);
    const auto* files = json["files"].getArray();
    ASSERT_NE (files, nullptr) << run.stdOut;
    ASSERT_EQ (files->size(), 3);

    // In the order given, whatever order they finished in.
    EXPECT_EQ ((*files)[0]["file"].toString(), "take1.wav");
    EXPECT_EQ ((*files)[0]["result"].toString(), "learned");
    EXPECT_EQ ((*files)[1]["file"].toString(), "notes.wav");
    EXPECT_EQ ((*files)[1]["result"].toString(), "error");
    EXPECT_TRUE ((*files)[1]["message"].toString().contains ("not a readable WAV file"));
    EXPECT_EQ ((*files)[2]["file"].toString(), "take2.wav");
    EXPECT_EQ ((*files)[2]["result"].toString(), "learned");

    // Each entry is the report of the file alone.
    const auto alone = cli::run ({ "learn", "take2.wav", "--json" }, scratch.folder);
    ASSERT_TRUE (alone.exitedWith (0)) << alone.describe();
    EXPECT_EQ (juce::JSON::toString ((*files)[2]), juce::JSON::toString (juce::JSON::parse (alone.stdOut)));

    // Without --json, one report per file; the status of Learn beats nothing.
    const auto text = cli::run ({ "learn", "take1.wav", "take2.wav" }, scratch.folder);
    EXPECT_TRUE (text.exitedWith (0)) << text.describe();
    EXPECT_EQ (text.stdOut.indexOf ("Learn: take1.wav"), text.stdOut.indexOf ("Learn: "));
    EXPECT_GT (text.stdOut.indexOf ("Learn: take2.wav"), text.stdOut.indexOf ("Learn: take1.wav"));
    EXPECT_EQ (text.stdOut.indexOf ("Moray: "), text.stdOut.lastIndexOf ("Moray: ")) << "the plug-in named once";
}

TEST (CliBatch, TheMostSevereStatusOfAllTheFilesWins)
{
    Scratch scratch;
    writeSession (scratch);

    // A take shorter than Learn listens (status 4 alone), and a take of nine
    // samples at 1 Hz: a capture that ends with too few samples counted to
    // propose from, the one way a finished capture fails (status 3 alone).
    cli::writeWav (scratch.file ("short.wav"), cli::bassPhrase (1, 48000.0, 3.0), 48000.0, 24);
    juce::AudioBuffer<float> nine (1, 9);
    for (int i = 0; i < 9; ++i)
        nine.setSample (0, i, 0.5f);
    cli::writeWav (scratch.file ("weak.wav"), nine, 1.0, 16);

    const struct
    {
        juce::StringArray arguments;
        int status;
    } cases[] = {
        { { "learn", "short.wav" }, 4 },
        { { "learn", "weak.wav" }, 3 },
        { { "learn", "short.wav", "weak.wav" }, 3 },
        { { "learn", "short.wav", "weak.wav", "notes.wav" }, 1 },
        { { "learn", "short.wav", "notes.wav", "--jobs", "0" }, 2 },
        { { "process", "take1.wav", "notes.wav", "--out-dir", "out", "--ratio", "99" }, 2 },
    };

    for (const auto& c : cases)
    {
        const auto run = cli::run (c.arguments, scratch.folder);
        EXPECT_TRUE (run.exitedWith (c.status)) << c.arguments.joinIntoString (" ") << "\n" << run.describe();

        // A wrong command line does nothing at all.
        if (c.status == 2)
        {
            EXPECT_EQ (run.stdOut, "") << c.arguments.joinIntoString (" ");
            EXPECT_TRUE (scratch.file ("out").findChildFiles (juce::File::findFiles, false).isEmpty());
        }
    }

    const auto weak = cli::run ({ "learn", "weak.wav" }, scratch.folder);
    EXPECT_TRUE (weak.stdOut.contains ("Learning Failed\nCould not detect sufficient signal")) << weak.stdOut;
}
