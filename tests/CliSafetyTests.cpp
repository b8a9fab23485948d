// moray-cli never harms a recording: it refuses to write over one of its
// inputs however the two are named, fails cleanly where it cannot write, and
// an interrupted run leaves what was there before and nothing else.

#include "support/CliSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using cli::Scratch;

/** The take the tests must never lose. */
juce::MemoryBlock writeTake (const Scratch& scratch)
{
    cli::writeWav (scratch.file ("take.wav"), cli::bassPhrase (1, 48000.0, 1.0), 48000.0, 24);
    juce::MemoryBlock bytes;
    scratch.file ("take.wav").loadFileAsData (bytes);
    return bytes;
}
} // namespace

TEST (CliSafety, RefusesToWriteOverItsInputHoweverItIsNamed)
{
    struct Case
    {
        const char* what;
        juce::StringArray arguments;
    };

    const Case cases[] = {
        { "the same path", { "process", "take.wav", "take.wav" } },
        { "another relative path", { "process", "take.wav", "./sub/../take.wav" } },
        { "a symbolic link to it", { "process", "take.wav", "link.wav" } },
        { "a hard link to it", { "process", "take.wav", "hard.wav" } },
        { "one of several inputs", { "process", "other.wav", "take.wav", "--out-dir", "." } },
        { "the picture", { "process", "take.wav", "out.wav", "--plot", "picture.png" } },
        { "the settings it reads",
          { "process", "other.wav", "out.wav", "--state", "settings.moray", "--plot", "settings.png" } },
        { "the saved Learn result", { "learn", "take.wav", "--save", "hard.wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scratch scratch;
        const auto take = writeTake (scratch);
        scratch.file ("sub").createDirectory();
        ASSERT_TRUE (scratch.file ("take.wav").createSymbolicLink (scratch.file ("link.wav"), true));
        ASSERT_EQ (link (scratch.path ("take.wav").toRawUTF8(), scratch.path ("hard.wav").toRawUTF8()), 0);
        ASSERT_TRUE (scratch.file ("take.wav").createSymbolicLink (scratch.file ("picture.png"), true));
        ASSERT_TRUE (scratch.file ("settings.moray").replaceWithText ("<MorayState/>"));
        ASSERT_TRUE (scratch.file ("settings.moray").createSymbolicLink (scratch.file ("settings.png"), true));
        cli::writeWav (scratch.file ("other.wav"), cli::bassPhrase (1, 48000.0, 0.5), 48000.0, 24);
        const auto before = scratch.names();

        const auto run = cli::run (c.arguments, scratch.folder);
        EXPECT_TRUE (run.exitedWith (2)) << run.describe();
        EXPECT_EQ (run.stdOut, "");
        EXPECT_TRUE (run.stdErr.contains ("moray-cli never writes over its input")) << run.stdErr;

        juce::MemoryBlock after;
        ASSERT_TRUE (scratch.file ("take.wav").loadFileAsData (after));
        EXPECT_TRUE (after == take) << "the take changed";
        EXPECT_EQ (scratch.names(), before) << "nothing written, nothing left behind";
    }
}

TEST (CliSafety, FailsCleanlyWhereItCannotWrite)
{
    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        int status; ///< 2 where the name cannot be a file there; 1 where the system refuses it
        const char* message;
    };

    // Found before any work, so nothing is written at all. /proc refuses new
    // files even to root, who may write anywhere else.
    const Case cases[] = {
        { "the output folder is missing", { "process", "take.wav", "missing/out.wav" }, 2, "does not exist" },
        { "the output cannot be written", { "process", "take.wav", "/proc/moray-out.wav" }, 1, "cannot write" },
        { "--out-dir is missing", { "process", "take.wav", "--out-dir", "missing" }, 2, "no such folder" },
        { "the picture cannot be written",
          { "process", "take.wav", "out.wav", "--plot", "/proc/moray.png" },
          1,
          "cannot write /proc/moray.png" },
        { "the picture's folder is missing",
          { "process", "take.wav", "out.wav", "--plot", "missing/levels.png" },
          2,
          "does not exist" },
        { "the output is a folder", { "process", "take.wav", "folder.wav" }, 2, "is a folder" },
        { "the output's name is too long for its folder",
          { "process", "take.wav", juce::String::repeatedString ("n", 252) + ".wav" },
          2,
          "longer than the 255 bytes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scratch scratch;
        writeTake (scratch);
        scratch.file ("folder.wav").createDirectory();
        const auto before = scratch.names();

        const auto run = cli::run (c.arguments, scratch.folder);
        EXPECT_TRUE (run.exitedWith (c.status)) << run.describe();
        EXPECT_TRUE (run.stdErr.contains (c.message)) << run.stdErr;
        EXPECT_EQ (run.stdOut, "") << "no work done";
        EXPECT_EQ (scratch.names(), before);
    }
}

TEST (CliSafety, AFullDiskFailsTheRunAndKeepsTheOldFile)
{
    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        const char* kept;  ///< the file that was there before, and stays
        int limitKiB;      ///< how much any one file may grow
        const char* named; ///< the file the failure names
    };

    // The limit stops each output partway: the audio (about 1.4 MB), the
    // picture (tens of kB) and the saved take (about 1 kB, and its last write
    // is the whole of it).
    const Case cases[] = {
        { "the audio", { "process", "take.wav", "out.wav" }, "out.wav", 64, "out.wav" },
        { "the picture", { "learn", "take.wav", "--plot", "out.png" }, "out.png", 4, "out.png" },
        { "the saved take", { "learn", "take.wav", "--save", "out.moray" }, "out.moray", 0, "out.moray" },
        // The take fits, the picture after it does not: neither replaces anything.
        { "the saved take beside a picture",
          { "learn", "take.wav", "--save", "out.moray", "--plot", "out.png" },
          "out.moray",
          4,
          "out.png" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scratch scratch;
        cli::writeWav (scratch.file ("take.wav"), cli::bassPhrase (1, 48000.0, 10.0), 48000.0, 24);
        scratch.file (c.kept).replaceWithText ("yesterday's");
        const auto before = scratch.names();

        // A file-size limit fails writes as a full disk does (EFBIG rather
        // than ENOSPC) once the shell stops the signal that would kill the run.
        juce::StringArray command { "/bin/sh",
                                    "-c",
                                    "cd \"$0\" && trap '' XFSZ && ulimit -f \"$1\" && shift && exec \"$@\"",
                                    scratch.folder.getFullPathName(),
                                    juce::String (c.limitKiB * 2),
                                    MORAY_CLI };
        command.addArray (c.arguments);
        const auto run = Subprocess::run (command, {}, 120000);

        EXPECT_TRUE (run.exitedWith (1)) << run.describe();
        EXPECT_TRUE (run.stdErr.contains (c.named)) << run.stdErr;
        EXPECT_EQ (scratch.file (c.kept).loadFileAsString(), "yesterday's");
        EXPECT_EQ (scratch.names(), before) << "no partial file";
    }

    // Where the shell lets the limit's signal end the run, the run says why.
    Scratch scratch;
    cli::writeWav (scratch.file ("take.wav"), cli::bassPhrase (1, 48000.0, 10.0), 48000.0, 24);
    scratch.file ("out.wav").replaceWithText ("yesterday's");
    const auto run = Subprocess::run ({ "/bin/sh", "-c", "cd \"$0\" && ulimit -f 128 && exec \"$@\"",
                                        scratch.folder.getFullPathName(), MORAY_CLI, "process", "take.wav", "out.wav" },
                                      {}, 120000);
    EXPECT_EQ (run.signal, SIGXFSZ) << run.describe();
    EXPECT_TRUE (run.stdErr.contains ("a file grew past the limit set for this shell (ulimit -f)")) << run.stdErr;
    EXPECT_EQ (scratch.file ("out.wav").loadFileAsString(), "yesterday's");
}

TEST (CliSafety, AnInterruptedRunLeavesTheOldOutputAndNoPartialFile)
{
    Scratch scratch;

    // Long enough to be caught in the middle: five minutes of bass.
    const auto generated = cli::run ({ "generate", "long.wav", "--seconds", "300" }, scratch.folder);
    ASSERT_TRUE (generated.exitedWith (0)) << generated.describe();
    scratch.file ("out.wav").replaceWithText ("the mix from yesterday");
    const auto before = scratch.names();

    auto running = Subprocess::start ({ "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", scratch.folder.getFullPathName(),
                                        MORAY_CLI, "process", "long.wav", "out.wav", "--ratio", "5" });
    ASSERT_GT (running->pid(), 0);

    // Interrupt as soon as the output is being written beside its destination.
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (scratch.names() == before && juce::Time::getMillisecondCounter() < end && ! running->hasFinished())
        juce::Thread::sleep (1);
    ASSERT_NE (scratch.names(), before) << "moray-cli never started writing";

    kill (running->pid(), SIGINT);
    const auto ended = running->wait (30000);

    EXPECT_EQ (ended.signal, SIGINT) << ended.describe();
    EXPECT_EQ (scratch.file ("out.wav").loadFileAsString(), "the mix from yesterday");
    EXPECT_EQ (scratch.names(), before) << "no partial file";
}

TEST (CliSafety, ReadsAndWritesExactlyTheNamesItIsGiven)
{
    // Names as a shell hands them over: quotes, spaces at either end, dashes,
    // UTF-8, a line break, a leading tilde, a backslash.
    juce::StringArray names { " lead.wav", "'74 P-Bass.wav", "\"quoted\" take.wav", "--double.wav",
                              "-dash.wav", "two\nlines.wav", "~draft.wav",          "back\\slash.wav" };
    names.add (juce::String::fromUTF8 ("B\xc3\xa4sse \xe4\xbd\x8e.wav"));
    Scratch scratch;
    juce::StringArray expected;

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto generated = cli::run ({ "generate", "--seconds", "1", "--", name }, scratch.folder);
        ASSERT_TRUE (generated.exitedWith (0)) << generated.describe();
        const auto processed = cli::run ({ "process", "--", name, "out " + name }, scratch.folder);
        ASSERT_TRUE (processed.exitedWith (0)) << processed.describe();
        expected.addArray ({ name, "out " + name });
    }

    expected.sort (false);
    EXPECT_EQ (scratch.names(), expected);

    // Every option that names a file, for reading and for writing.
    const auto take = juce::String (" take'.wav");
    ASSERT_TRUE (cli::run ({ "generate", take }, scratch.folder).exitedWith (0));
    ASSERT_TRUE (scratch.file (" dir\" ").createDirectory());
    const juce::StringArray runs[] = {
        { "learn", take, "--save", "'saved'.moray ", "--plot", " learn\n.png" },
        { "process", take, "~out.wav", "--state", "'saved'.moray ", "--plot", "--plot.png" },
        { "process", take, "--out-dir", " dir\" " },
        { "screenshot", " shot'.png" },
    };
    for (const auto& arguments : runs)
    {
        const auto run = cli::run (arguments, scratch.folder);
        EXPECT_TRUE (run.exitedWith (0)) << run.describe();
    }

    expected.addArray ({ take, "'saved'.moray ", " learn\n.png", "~out.wav", "--plot.png", " dir\" ", " shot'.png" });
    expected.sort (false);
    EXPECT_EQ (scratch.names(), expected);
    EXPECT_GT (juce::File (scratch.path (" dir\" ") + "/" + take).getSize(), 0) << "the folder's copy of the take";

    // The same options with names in UTF-8, beginning with a dash or a quote,
    // holding a line break.
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    const auto saved = utf8 ("-s\xc3\xa4ved\n.moray"), plot = utf8 (" \xe4\xbd\x8e plot.png"),
               quoted = juce::String ("'quoted out'.wav"), dashed = utf8 ("-\xc3\xa4\nout.wav"),
               folder = utf8 ("\xe4\xbd\x8e dir"), shot = utf8 ("-\xc3\xa4 shot.png");
    ASSERT_TRUE (scratch.file (folder).createDirectory());
    const juce::StringArray unusual[] = {
        { "learn", take, "--save=" + saved, "--plot", plot },
        { "process", "--state=" + saved, "--", take, dashed },
        { "process", take, quoted },
        { "process", take, "--out-dir", folder },
        { "screenshot", "--", shot },
    };
    for (const auto& arguments : unusual)
    {
        const auto run = cli::run (arguments, scratch.folder);
        EXPECT_TRUE (run.exitedWith (0)) << run.describe();
    }

    expected.addArray ({ saved, plot, quoted, dashed, folder, shot });
    expected.sort (false);
    EXPECT_EQ (scratch.names(), expected);
    EXPECT_GT (juce::File (scratch.path (folder) + "/" + take).getSize(), 0) << "the folder's copy of the take";
}

TEST (CliSafety, NamesThatAreNotUtf8AreTheFilesTheyName)
{
    // Bytes no UTF-8 decoder reads (a Latin-1 "é"), as an old system might
    // have named a take: read, written and shown as the bytes they are, also
    // by the workers of a session.
    Scratch scratch;
    const auto sh = [&] (const char* script)
    {
        return Subprocess::run ({ "/bin/sh", "-c", juce::String ("cd \"$1\" && e=$(printf '\\351') && ") + script,
                                  MORAY_CLI, scratch.folder.getFullPathName() },
                                {}, 120000);
    };
    const auto exists = [&] (const char* name)
    {
        struct stat status
        {
        };
        return stat ((scratch.path ({}).toStdString() + "/" + name).c_str(), &status) == 0 && status.st_size > 0;
    };

    const auto generated = sh ("\"$0\" generate \"caf$e.wav\" --seconds 9");
    ASSERT_TRUE (generated.exitedWith (0)) << generated.describe();
    EXPECT_TRUE (generated.stdOut.contains ("Wrote caf\\xE9.wav")) << generated.stdOut;
    EXPECT_TRUE (exists ("caf\xe9.wav"));

    const auto processed = sh ("\"$0\" process \"caf$e.wav\" \"out$e.wav\" --plot \"levels$e.png\"");
    ASSERT_TRUE (processed.exitedWith (0)) << processed.describe();
    EXPECT_TRUE (exists ("out\xe9.wav") && exists ("levels\xe9.png"));

    const auto learned = sh ("\"$0\" learn \"caf$e.wav\" --save \"take$e.moray\"");
    ASSERT_TRUE (learned.exitedWith (0)) << learned.describe();
    EXPECT_TRUE (exists ("take\xe9.moray"));

    const auto session = sh ("mkdir \"dir$e\" && \"$0\" process \"caf$e.wav\" \"out$e.wav\" --out-dir \"dir$e\" "
                             "--state \"take$e.moray\" --jobs 2");
    ASSERT_TRUE (session.exitedWith (0)) << session.describe();
    EXPECT_TRUE (exists ("dir\xe9/caf\xe9.wav") && exists ("dir\xe9/out\xe9.wav"));

    // A missing one is named as it is spelled, its byte shown.
    const auto missing = sh ("\"$0\" process \"gone$e.wav\" out.wav");
    EXPECT_TRUE (missing.exitedWith (1)) << missing.describe();
    EXPECT_TRUE (missing.stdErr.contains ("gone\\xE9.wav: no such file")) << missing.stdErr;

    // JUCE, which the scratch folder removes itself with, takes names for UTF-8.
    EXPECT_TRUE (sh ("rm -r -- *").exitedWith (0));
}

TEST (CliSafety, ANameThroughALinkIsTheFileTheSystemFinds)
{
    // "link/../x" lies beside the link's target, where the system looks, not
    // beside the link, where the text alone would put it.
    Scratch scratch;
    ASSERT_TRUE (scratch.file ("deep").getChildFile ("target").createDirectory());
    ASSERT_TRUE (scratch.file ("deep").getChildFile ("target").createSymbolicLink (scratch.file ("link"), false));

    const auto run = cli::run ({ "generate", "--seconds", "1", "link/../beside.wav" }, scratch.folder);
    ASSERT_TRUE (run.exitedWith (0)) << run.describe();
    EXPECT_GT (scratch.file ("deep").getChildFile ("beside.wav").getSize(), 0);
    EXPECT_EQ (scratch.names(), juce::StringArray ({ "deep", "link" }));
}
