// moray-cli against what a hostile or unlucky user hands it: damaged and
// unusual audio files (made by tests/hostile-files/make-files.py, with the
// answer each must get), files that are no files, states that are not
// Moray's or hold a take no capture makes, every signal that ends a run, a
// replaced output's permissions and links, long names, and an X server that
// never answers.

#include "SavedState.h"
#include "support/CliSupport.h"

#include "plugin/StateDocument.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
using cli::Scratch;

/** The hostile files and their answers, made in the folder. */
std::vector<juce::StringArray> makeHostileFiles (const juce::File& folder)
{
    // The script takes the folder as its argument and leaves both the audio files and table.tsv
    // there. This check is an EXPECT because gtest's ASSERT macros can't be used in a function
    // that returns a value. If the script fails, reading the missing table gives no rows, and the
    // caller's check on the number of rows stops the test.
    const auto made = Subprocess::run ({ "python3", MORAY_HOSTILE_FILES_SCRIPT, folder.getFullPathName() }, {}, 120000);
    EXPECT_TRUE (made.exitedWith (0)) << made.describe();

    // A row is a file's name, the exit status it must get and a piece of the message it must give.
    // The columns are parted by tabs, so a message may hold spaces. Blank lines are dropped, or
    // they would arrive as rows of the wrong size.
    std::vector<juce::StringArray> rows;
    for (const auto& line : juce::StringArray::fromLines (folder.getChildFile ("table.tsv").loadFileAsString()))
        if (line.isNotEmpty())
            rows.push_back (juce::StringArray::fromTokens (line, "\t", ""));
    return rows;
}

/** The hidden temporary files an output is made in. */
juce::StringArray temporaries (const Scratch& scratch)
{
    // Told by the leading dot alone, so a test that uses this must not put hidden files of its own
    // in the scratch folder.
    juce::StringArray hidden;
    for (const auto& name : scratch.names())
        if (name.startsWithChar ('.'))
            hidden.add (name);
    return hidden;
}

// The saved state that the altered states below start from. It is read from the golden folder on
// each call, so a caller owns its block and can change or resize it without touching another
// case's.
juce::MemoryBlock learnedState()
{
    juce::MemoryBlock state;
    juce::File (MORAY_GOLDEN_DIR).getChildFile ("cli-learned.moray").loadFileAsData (state);
    return state;
}

/** The learned state's bytes changed by `change`. */
template <typename Change>
juce::MemoryBlock learnedBytesWith (Change&& change)
{
    // The change works on the raw bytes and nothing is put right afterwards. That is how a case
    // can leave a length word that disagrees with the data, or cut the end off.
    auto state = learnedState();
    change (state);
    return state;
}

// Writes four bytes at `at`, lowest first, whatever the machine's own byte order or the alignment
// of the address. For example, 600 is 0x258 and becomes 58 02 00 00. The caller must own all four
// bytes.
void putLittleEndian32 (void* at, juce::uint32 value)
{
    auto* bytes = static_cast<unsigned char*> (at);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char> (value >> (8 * i));
}

/** The learned state with the bytes of its component state (Moray's block,
    then the wrapper's trailer) changed by `change`, and the host's document
    made to fit them.
*/
juce::MemoryBlock learnedStateWithComponent (const std::function<void (std::string&)>& change)
{
    // The damage goes inside the inner block while everything outside it stays valid. Moray's own
    // checks have to find it, as the outer length and the host's XML give no reason to refuse the
    // state.
    const auto state = learnedState();
    const auto component = componentStateFromHostState (state);
    // Built with an explicit size because the component state is binary: a zero byte in it would
    // end a string made from the pointer alone.
    std::string bytes (static_cast<const char*> (component.getData()), component.getSize());
    change (bytes);

    // JUCE's binary form of XML is a four-byte mark, a four-byte length, the text and a closing
    // zero byte. The text therefore starts at 8 and is nine bytes shorter than the block: a state
    // of 1009 bytes holds 1000 of text.
    auto host = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8,
                                                        static_cast<int> (state.getSize() - 9)));
    auto* element = host->getChildByName ("IComponent");
    // The old text has to go first. Added text becomes a further child, so the element would
    // otherwise hold both encodings one after the other.
    element->deleteAllChildElements();
    element->addTextElement (juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding());
    // copyXmlToBinary writes a new header, so the outer length is right even when the change made
    // the component state longer or shorter.
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*host, result);
    return result;
}

/** The learned state with the text of Moray's document changed by `change`,
    every length around it made to fit: only the text is at fault.
*/
juce::MemoryBlock learnedStateWithText (const std::function<void (std::string&)>& change)
{
    return learnedStateWithComponent (
        [&change] (std::string& block)
        {
            // The length word sits at bytes 4 to 7 and the text starts at 8. With a length of 500
            // the text is bytes 8 to 507, and what follows from 508 on is carried over untouched.
            const auto length = juce::ByteOrder::littleEndianInt (block.data() + 4);
            auto text = block.substr (8, length);
            change (text);

            char size[4];
            // The length is taken after the change. Putting "hello" before the root turns 500 into
            // 505, and with the old number the state would be refused for its length before its
            // XML was looked at.
            putLittleEndian32 (size, static_cast<juce::uint32> (text.size()));
            block = block.substr (0, 4) + std::string (size, 4) + text + block.substr (8 + length);
        });
}

// Leaves the text as it was if `from` isn't in it. A case built on a missing tag would then hold a
// good state, and would fail on its expected status rather than pass unnoticed.
void replaceFirst (std::string& text, const std::string& from, const std::string& to)
{
    if (const auto at = text.find (from); at != std::string::npos)
        text.replace (at, from.size(), to);
}

/** The learned state with one parameter's stored value replaced. */
juce::MemoryBlock learnedStateWithValue (const char* id, const char* value);

/** The learned state with its Moray document changed by `change`. */
template <typename Change>
juce::MemoryBlock learnedStateWith (Change&& change)
{
    // This goes through a parsed document, so the result is well-formed XML whatever the change
    // does. Use it for wrong names and values; damage to the syntax itself needs
    // learnedStateWithText.
    const auto state = learnedState();
    auto document = pluginStateFromHostState (state);
    // The empty block is the sign of failure. The test checks for it before it runs a case, so a
    // golden file that can't be taken apart isn't mistaken for a state that Moray refused.
    if (document == nullptr)
        return {};
    change (*document);
    return hostStateWithDocument (state, *document);
}
// The value is stored as the text given, which lets a case hold "nan" or a number out of range. An
// id that no PARAM carries changes nothing.
juce::MemoryBlock learnedStateWithValue (const char* id, const char* value)
{
    return learnedStateWith (
        [&] (juce::XmlElement& d)
        {
            for (auto* p : d.getChildWithTagNameIterator ("PARAM"))
                if (p->getStringAttribute ("id") == id)
                    p->setAttribute ("value", value);
        });
}

// A null value removes the attribute, while an empty string keeps it with nothing in it. The two
// are separate cases below: a statistic that is missing and one that is empty.
juce::MemoryBlock learnedStateWithStatistic (const char* name, const char* value)
{
    return learnedStateWith (
        [&] (juce::XmlElement& d)
        {
            auto* take = d.getChildByName (StateDocument::statisticsTag);
            if (value == nullptr)
                take->removeAttribute (name);
            else
                take->setAttribute (name, value);
        });
}
} // namespace

// Runs `process` on each file of the table over an output that already exists, and checks the
// status, the message and what is left in the folder.
TEST (CliHostile, EveryDamagedOrUnusualFileGetsItsAnswer)
{
    Scratch scratch;
    const auto rows = makeHostileFiles (scratch.folder);
    // Without this, a table that came out empty would let the loop run no cases and the test pass.
    ASSERT_GT (rows.size(), 20u);

    for (const auto& row : rows)
    {
        ASSERT_EQ (row.size(), 3) << row.joinIntoString ("|");
        SCOPED_TRACE (row[0]);
        const auto status = row[1].getIntValue();
        // Written again for each row, since a row that succeeds replaces it. It also has to exist
        // before the names are taken, so that the list is the same whether the output was replaced
        // or kept.
        scratch.file ("out.wav").replaceWithText ("yesterday's");
        const auto before = scratch.names();

        const auto run = cli::run ({ "process", row[0], "out.wav" }, scratch.folder);
        EXPECT_TRUE (run.exitedWith (status)) << run.describe();
        // A file that can be processed gets its message on standard output, a refused one on
        // standard error.
        EXPECT_TRUE ((status == 0 ? run.stdOut : run.stdErr).contains (row[2])) << run.describe();
        EXPECT_EQ (scratch.names(), before) << "no temporary file left";
        if (status != 0)
            EXPECT_EQ (scratch.file ("out.wav").loadFileAsString(), "yesterday's") << "the old output kept";
    }
}

// Opening a FIFO to read waits until something opens it to write, and /dev/zero has no end, so a
// run that just opened or read these would hang. The check on timedOut tells such a hang from a
// wrong answer.
TEST (CliHostile, FilesThatAreNoFilesAreRefusedAtOnce)
{
    Scratch scratch;
    cli::writeWav (scratch.file ("take.wav"), cli::bassPhrase (1, 48000.0, 0.5), 48000.0, 24);
    ASSERT_EQ (mkfifo (scratch.path ("pipe.wav").toRawUTF8(), 0600), 0);
    ASSERT_EQ (mkfifo (scratch.path ("pipe.moray").toRawUTF8(), 0600), 0);

    // An 8 GB state that takes no room on the disk.
    scratch.file ("sparse.moray").create();
    // 8ll << 30 is 8,589,934,592 bytes. The shift needs the long long, as the result doesn't fit
    // in an int. truncate sets the size without writing data, so the file is one long hole.
    ASSERT_EQ (truncate (scratch.path ("sparse.moray").toRawUTF8(), 8ll << 30), 0);

    const struct
    {
        const char* what;
        juce::StringArray arguments;
        const char* message;
    } cases[] = {
        { "a FIFO as the input", { "process", "pipe.wav", "out.wav" }, "pipe.wav is not a regular file" },
        { "a FIFO among a session's takes",
          { "learn", "--together", "take.wav", "pipe.wav" },
          "pipe.wav is not a regular file" },
        { "a FIFO among a batch's inputs",
          { "process", "take.wav", "pipe.wav", "--out-dir", "batch" },
          "pipe.wav is not a regular file" },
        { "a FIFO as the state", { "process", "take.wav", "out.wav", "--state", "pipe.moray" }, "not a regular file" },
        { "/dev/zero as the state",
          { "process", "take.wav", "out.wav", "--state", "/dev/zero" },
          "not a regular file" },
        { "/dev/urandom as the input", { "process", "/dev/urandom", "out.wav" }, "not a regular file" },
        { "a sparse 8 GB state",
          { "process", "take.wav", "out.wav", "--state", "sparse.moray" },
          "more than the 1.0 MB such a file can be" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Made before the names are listed, so the batch case has its folder and the folder
        // doesn't count as something the run left behind.
        scratch.file ("batch").createDirectory();
        const auto before = scratch.names();
        const auto run = cli::run (c.arguments, scratch.folder);
        EXPECT_FALSE (run.timedOut);
        // Status 1, not 2: these command lines are well formed and it is the file they name that
        // can't be used.
        EXPECT_TRUE (run.exitedWith (1)) << run.describe();
        EXPECT_TRUE (run.stdErr.contains (c.message)) << run.describe();
        EXPECT_EQ (scratch.names(), before);
    }
}

// States fall into two groups. One that isn't Moray's, is damaged or holds an impossible take ends
// the run with status 1 and no output. One with a single unusable setting is still used, with
// status 0 and a note on standard error that says what was taken instead.
TEST (CliHostile, AStateIsMoraysWithATakeACaptureCanMakeOrRefused)
{
    // The notes show how a bad setting is replaced. A number out of range goes to the nearer end:
    // a release of 5000 becomes 1000, mode 7 becomes the last choice and mode -1 the first. "nan"
    // has no nearer end, and the ratio becomes 4.0.
    const struct
    {
        const char* what;
        juce::MemoryBlock state;
        int status;
        const char* message; ///< on standard error
    } cases[] = {
        { "another plug-in's document",
          learnedStateWith (
              [] (juce::XmlElement& d)
              {
                  for (auto* p : d.getChildWithTagNameIterator ("PARAM"))
                      p->setAttribute ("id", "cutoff" + p->getStringAttribute ("id"));
              }),
          1, "not a Moray state: it holds a parameter \"cutoff" },
        { "Moray's document under another root",
          learnedStateWith ([] (juce::XmlElement& d) { d.setTagName ("Other"); }), 1, "not a Moray state" },
        { "a ratio that is no number", learnedStateWithValue ("ratio", "nan"), 0,
          "ratio=\"nan\" is not a value Moray takes; it uses 4.0" },
        { "a release beyond its range", learnedStateWithValue ("release", "5000"), 0,
          "release=\"5000\" is not a value Moray takes; it uses 1000" },
        { "a mode past its last choice", learnedStateWithValue ("compMode", "7"), 0,
          "compMode=\"7\" is not a value Moray takes; it uses HARD" },
        { "a mode before its first", learnedStateWithValue ("playStyle", "-1"), 0,
          "playStyle=\"-1\" is not a value Moray takes; it uses FINGER" },
        { "a switch at 2", learnedStateWithValue ("autoMakeUp", "2"), 0,
          "autoMakeUp=\"2\" is not a value Moray takes; it uses On" },
        { "Learn on", learnedStateWithValue ("learn", "1.0"), 0, "a state never starts Learn" },
        { "a parameter twice",
          learnedStateWith (
              [] (juce::XmlElement& d)
              {
                  // Added beside the ratio the state already holds, with a usable value of its
                  // own, so the repeated id is the one thing wrong.
                  auto* twice = d.createNewChildElement ("PARAM");
                  twice->setAttribute ("id", "ratio");
                  twice->setAttribute ("value", "8.0");
              }),
          1, "it holds ratio twice" },
        { "a length word that lies",
          learnedBytesWith ([] (juce::MemoryBlock& b) { putLittleEndian32 (b.begin() + 4, 0x7ffffff0); }), 1,
          "the state is damaged: its length does not match the text it holds" },
        { "the last two bytes cut off", learnedBytesWith ([] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 2); }),
          1, "the state is damaged: its length does not match" },
        { "Moray's block whose length word lies",
          learnedStateWithComponent ([] (std::string& b) { putLittleEndian32 (b.data() + 4, 600); }), 1,
          "the plug-in's state in it is damaged: its length does not match the text it holds" },
        { "text before the document",
          learnedStateWithText ([] (std::string& t) { replaceFirst (t, "<Parameters>", "hello<Parameters>"); }), 1,
          "is not well-formed XML" },
        { "a closing tag misspelt",
          learnedStateWithText ([] (std::string& t) { replaceFirst (t, "</Parameters>", "</Parametess>"); }), 1,
          "is not well-formed XML (line 1: mismatched tag)" },
        { "an element Moray does not write",
          learnedStateWithText ([] (std::string& t) { replaceFirst (t, "<PARAM ", "<PAVAM "); }), 1,
          "it holds an element <PAVAM> that Moray does not write" },
        { "a rise time no capture measures", learnedStateWithStatistic ("totalRiseTimeMs", "1e300"), 1,
          "no capture can produce" },
        { "a count that is no number", learnedStateWithStatistic ("rmsCount", "abc"), 1, "no capture can produce" },
        { "an empty sum", learnedStateWithStatistic ("totalSumSquares", ""), 1, "no capture can produce" },
        { "a statistic missing", learnedStateWithStatistic ("totalRiseTimeMs", nullptr), 1, "no capture can produce" },
        { "a negative count",
          learnedStateWith ([] (juce::XmlElement& d)
                            { d.getChildByName (StateDocument::statisticsTag)->setAttribute ("rmsCount", -1); }),
          1, "no capture can produce" },
        { "a peak beyond any float",
          learnedStateWith (
              [] (juce::XmlElement& d)
              { d.getChildByName (StateDocument::statisticsTag)->setAttribute ("detectedPeak", "1e300"); }),
          1, "no capture can produce" },
        { "more counted than processed",
          learnedStateWith (
              [] (juce::XmlElement& d)
              { d.getChildByName (StateDocument::statisticsTag)->setAttribute ("totalSamplesProcessed", 10); }),
          1, "no capture can produce" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_FALSE (c.state.isEmpty());
        // A new folder for each case, so that an out.wav found at the end can only have come from
        // this run.
        Scratch scratch;
        cli::writeWav (scratch.file ("take.wav"), cli::bassPhrase (1, 48000.0, 0.5), 48000.0, 24);
        scratch.file ("the.moray").replaceWithData (c.state.getData(), c.state.getSize());

        const auto run = cli::run ({ "process", "take.wav", "out.wav", "--state", "the.moray" }, scratch.folder);
        EXPECT_TRUE (run.exitedWith (c.status)) << run.describe();
        EXPECT_TRUE (run.stdErr.contains (c.message)) << run.describe();
        EXPECT_EQ (scratch.file ("out.wav").existsAsFile(), c.status == 0);
    }
}

// For each signal, starts a run, waits for its temporary file to appear, sends the signal and
// checks what is left.
TEST (CliHostile, EverySignalThatEndsARunLeavesTheOldOutputAndNoTemporaryFile)
{
    Scratch scratch;
    // A five-minute take keeps the run busy long enough for the signal to arrive while the output
    // is still being written.
    ASSERT_TRUE (cli::run ({ "generate", "long.wav", "--seconds", "300" }, scratch.folder).exitedWith (0));

    // SIGKILL isn't here because a process can't catch it and so can't tidy up after it. The test
    // of a batch's workers covers that one.
    for (const int signalNumber :
         { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF })
    {
        SCOPED_TRACE (strsignal (signalNumber));
        scratch.file ("out.wav").replaceWithText ("the mix from yesterday");
        const auto before = scratch.names();

        // No core file from the signals whose default leaves one.
        auto running =
            Subprocess::start ({ "/bin/sh", "-c", "cd \"$0\" && ulimit -c 0 && exec \"$@\"",
                                 scratch.folder.getFullPathName(), MORAY_CLI, "process", "long.wav", "out.wav" });
        // The shell's exec puts moray-cli in the shell's own process, so this pid is moray-cli's
        // and the signal below reaches it directly.
        ASSERT_GT (running->pid(), 0);

        // Sent once the output is being made beside its destination.
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        // Ends on whichever comes first: a hidden file, the time limit or the end of the run. The
        // assertion after it tells the first from the other two.
        while (temporaries (scratch).isEmpty() && juce::Time::getMillisecondCounter() < end && ! running->hasFinished())
            juce::Thread::sleep (1);
        ASSERT_FALSE (temporaries (scratch).isEmpty()) << "moray-cli never started writing";

        kill (running->pid(), signalNumber);
        const auto ended = running->wait (30000);
        // The run must be seen to die of the signal itself. Cleaning up and then leaving with an
        // ordinary exit status would fail here, and would hide from a calling shell why the run
        // stopped.
        EXPECT_EQ (ended.signal, signalNumber) << ended.describe();
        EXPECT_EQ (scratch.file ("out.wav").loadFileAsString(), "the mix from yesterday");
        EXPECT_EQ (scratch.names(), before) << "no temporary file left";
    }
}

// An output is made beside its destination and then takes its place, which could easily lose the
// old file's mode or put a plain file where a link was. This checks both.
TEST (CliHostile, AReplacedOutputKeepsItsPermissionsAndALinkIsWrittenThrough)
{
    Scratch scratch;
    cli::writeWav (scratch.file ("take.wav"), cli::bassPhrase (1, 48000.0, 0.5), 48000.0, 24);

    scratch.file ("private.wav").replaceWithText ("old");
    ASSERT_EQ (chmod (scratch.path ("private.wav").toRawUTF8(), 0600), 0);
    ASSERT_TRUE (cli::run ({ "process", "take.wav", "private.wav" }, scratch.folder).exitedWith (0));
    struct stat status
    {
    };
    ASSERT_EQ (stat (scratch.path ("private.wav").toRawUTF8(), &status), 0);
    // st_mode holds the file type as well; the mask leaves the permission bits. A private regular
    // file is 0100600, and 0100600 & 07777 is 0600.
    EXPECT_EQ (status.st_mode & 07777, 0600u);

    // A link to a file elsewhere, and one to a file yet to be made.
    scratch.file ("mixes").createDirectory();
    scratch.file ("mixes/bass.wav").replaceWithText ("old");
    // A relative target is resolved from the link's own folder, so both links lead into mixes
    // inside the scratch folder.
    ASSERT_EQ (symlink ("mixes/bass.wav", scratch.path ("linked.wav").toRawUTF8()), 0);
    ASSERT_EQ (symlink ("mixes/new.wav", scratch.path ("dangling.wav").toRawUTF8()), 0);
    for (const auto* link : { "linked.wav", "dangling.wav" })
    {
        SCOPED_TRACE (link);
        ASSERT_TRUE (cli::run ({ "process", "take.wav", link }, scratch.folder).exitedWith (0));
        EXPECT_TRUE (scratch.file (link).isSymbolicLink());
    }
    // The old content was three bytes, so a size above 1000 shows that audio went through the
    // link.
    EXPECT_GT (scratch.file ("mixes/bass.wav").getSize(), 1000);
    EXPECT_GT (scratch.file ("mixes/new.wav").getSize(), 1000);
    // Just the two targets: a temporary file left beside them would make it three.
    EXPECT_EQ (scratch.file ("mixes").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

// Each case names an output that isn't a regular file, straight or through links, and must be
// refused as a wrong command line before anything is made.
TEST (CliHostile, WhatIsNoRegularFileIsNeverReplaced)
{
    Scratch scratch;
    cli::writeWav (scratch.file ("take.wav"), cli::bassPhrase (1, 48000.0, 9.0), 48000.0, 24);

    ASSERT_EQ (mkfifo (scratch.path ("fifo.wav").toRawUTF8(), 0600), 0);
    ASSERT_EQ (mkfifo (scratch.path ("fifo.moray").toRawUTF8(), 0600), 0);
    // symlink doesn't ask whether its target exists, which is what lets loop-a be made before the
    // loop-b it points to.
    ASSERT_EQ (symlink ("fifo.wav", scratch.path ("to-fifo.wav").toRawUTF8()), 0);
    ASSERT_EQ (symlink ("loop-b.wav", scratch.path ("loop-a.wav").toRawUTF8()), 0);
    ASSERT_EQ (symlink ("loop-a.wav", scratch.path ("loop-b.wav").toRawUTF8()), 0);
    ASSERT_EQ (symlink ("self.wav", scratch.path ("self.wav").toRawUTF8()), 0);

    // Binding is what creates the socket's entry in the folder. Nothing listens on it, as the test
    // needs only the file's type.
    const int sock = socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, scratch.path ("socket.wav").toRawUTF8(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (bind (sock, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);

    // A device node of our own (the null device's numbers) where we may make one.
    const bool devices = mknod (scratch.path ("device.wav").toRawUTF8(), S_IFCHR | 0600, makedev (1, 3)) == 0;
    // Making a device node usually takes privileges the test may not have. Cases that need one are
    // then skipped, not failed.
    if (devices)
        EXPECT_EQ (symlink ("device.wav", scratch.path ("to-device.png").toRawUTF8()), 0);

    const struct
    {
        const char* what;
        juce::StringArray arguments;
        const char* message;
        bool needsDevices = false;
    } cases[] = {
        { "a FIFO as the output",
          { "process", "take.wav", "fifo.wav" },
          "OUT fifo.wav is a FIFO, which moray-cli does not replace" },
        { "a link to a FIFO", { "process", "take.wav", "to-fifo.wav" }, "is a FIFO" },
        { "a FIFO to save to", { "learn", "take.wav", "--save", "fifo.moray" }, "--save fifo.moray is a FIFO" },
        { "a socket", { "process", "take.wav", "socket.wav" }, "is a socket" },
        { "links that loop", { "process", "take.wav", "loop-a.wav" }, "OUT loop-a.wav is a symbolic link that loops" },
        { "a link to itself", { "process", "take.wav", "self.wav" }, "is a symbolic link that loops" },
        { "a name ending in /",
          { "process", "take.wav", "out.wav/" },
          "OUT out.wav/: a name that ends in / is a folder's" },
        { "a device", { "process", "take.wav", "device.wav" }, "OUT device.wav is a device", true },
        { "a link to a device as the picture",
          { "process", "take.wav", "out.wav", "--plot", "to-device.png" },
          "--plot to-device.png is a device",
          true },
    };

    for (const auto& c : cases)
    {
        if (c.needsDevices && ! devices)
            continue;

        SCOPED_TRACE (c.what);
        const auto before = scratch.names();
        const auto run = cli::run (c.arguments, scratch.folder);
        EXPECT_TRUE (run.exitedWith (2)) << run.describe();
        EXPECT_TRUE (run.stdErr.contains (c.message)) << run.describe();
        EXPECT_EQ (scratch.names(), before) << "nothing made, nothing replaced";
    }

    // lstat looks at the entry itself. stat would follow loop-a.wav and fail on the loop, and so
    // could not show that the link is still there.
    struct stat status
    {
    };
    EXPECT_TRUE (lstat (scratch.path ("fifo.wav").toRawUTF8(), &status) == 0 && S_ISFIFO (status.st_mode));
    EXPECT_TRUE (lstat (scratch.path ("socket.wav").toRawUTF8(), &status) == 0 && S_ISSOCK (status.st_mode));
    EXPECT_TRUE (lstat (scratch.path ("loop-a.wav").toRawUTF8(), &status) == 0 && S_ISLNK (status.st_mode));
    if (devices)
        EXPECT_TRUE (lstat (scratch.path ("device.wav").toRawUTF8(), &status) == 0 && S_ISCHR (status.st_mode));
    close (sock);
}

// Kills first the starter and then, in a second run, a worker. In both, the one that survives has
// to clear away the unfinished files, and yesterday's outputs must stay as they were.
TEST (CliHostile, ABatchsWorkersEndWithTheRunThatStartedThem)
{
    Scratch scratch;
    ASSERT_TRUE (cli::run ({ "generate", "long.wav", "--seconds", "300" }, scratch.folder).exitedWith (0));
    ASSERT_TRUE (scratch.file ("long.wav").copyFileTo (scratch.file ("long2.wav")));
    scratch.file ("out").createDirectory();
    for (const auto* name : { "out/long.wav", "out/long2.wav" })
        scratch.file (name).replaceWithText ("the mix from yesterday");

    auto running =
        Subprocess::start ({ "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", scratch.folder.getFullPathName(), MORAY_CLI,
                             "process", "long.wav", "long2.wav", "--out-dir", "out", "--jobs", "2" });
    ASSERT_GT (running->pid(), 0);

    // Counts hidden files too. With two old outputs in place, two workers writing at once make
    // four, one worker makes three, and a return to two means the temporary files are gone.
    const auto outputs = [&scratch] { return scratch.file ("out").getNumberOfChildFiles (juce::File::findFiles, "*"); };
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (outputs() < 4 && juce::Time::getMillisecondCounter() < end && ! running->hasFinished())
        juce::Thread::sleep (1);
    ASSERT_EQ (outputs(), 4) << "the workers never started writing";

    // The starter alone is killed, as no handler of its own can see.
    kill (running->pid(), SIGKILL);
    // This waits for the starter alone. Its workers are separate processes and may live a little
    // longer, hence the second wait on the folder.
    running->wait (30000);

    const auto gone = juce::Time::getMillisecondCounter() + 30000;
    while (outputs() > 2 && juce::Time::getMillisecondCounter() < gone)
        juce::Thread::sleep (10);
    EXPECT_EQ (outputs(), 2) << "the workers removed their unfinished files";
    // Gives a worker that is still alive a moment to show itself by replacing an output before the
    // contents are read.
    juce::Thread::sleep (500);
    for (const auto* name : { "out/long.wav", "out/long2.wav" })
        EXPECT_EQ (scratch.file (name).loadFileAsString(), "the mix from yesterday") << name;

    // A worker killed outright leaves its unfinished file, which its starter removes.
    auto again =
        Subprocess::start ({ "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", scratch.folder.getFullPathName(), MORAY_CLI,
                             "process", "long.wav", "long2.wav", "--out-dir", "out", "--jobs", "1" });
    const auto until = juce::Time::getMillisecondCounter() + 30000;
    while (outputs() < 3 && juce::Time::getMillisecondCounter() < until && ! again->hasFinished())
        juce::Thread::sleep (1);
    ASSERT_EQ (outputs(), 3) << "the worker never started writing";

    // Linux lists a thread's child processes in this file, parted by spaces, and getIntValue reads
    // the first. With one job there is one worker to find.
    const auto pid = juce::String (again->pid());
    const auto children =
        juce::File ("/proc/" + pid + "/task/" + pid + "/children").loadFileAsString().trim().getIntValue();
    // A missing or empty list reads as 0, and kill with pid 0 signals the caller's whole process
    // group, the test included. The assertion must come before the kill.
    ASSERT_GT (children, 0);
    kill (children, SIGKILL);
    const auto ended = again->wait (30000);
    // The lost worker counts as one failed file, not as the end of the batch: long.wav keeps its
    // old content and long2.wav is still processed.
    EXPECT_TRUE (ended.exitedWith (1)) << ended.describe();
    EXPECT_TRUE (ended.stdErr.contains ("ended by signal 9")) << ended.describe();
    EXPECT_EQ (outputs(), 2) << "no unfinished file left";
    EXPECT_EQ (scratch.file ("out/long.wav").loadFileAsString(), "the mix from yesterday");
    EXPECT_GT (scratch.file ("out/long2.wav").getSize(), 1000) << "the next file done as ever";
}

// With the name already at the limit, a temporary name made by adding anything to it would be too
// long to create. The picture's name is just as long, so both outputs are put to the test.
TEST (CliHostile, ANameAsLongAsTheFolderAllowsIsWritten)
{
    Scratch scratch;
    cli::writeWav (scratch.file ("take.wav"), cli::bassPhrase (1, 48000.0, 0.5), 48000.0, 24);

    const auto name = juce::String::repeatedString ("b", 251) + ".wav"; // 255 bytes, the most ext4 allows
    const auto run =
        cli::run ({ "process", "take.wav", name, "--plot", name.replace (".wav", ".png") }, scratch.folder);
    EXPECT_TRUE (run.exitedWith (0)) << run.describe();
    EXPECT_GT (scratch.file (name).getSize(), 1000);
    EXPECT_TRUE (temporaries (scratch).isEmpty());
}

TEST (CliHostile, CommandsThatDrawNothingNeverWaitForTheDisplay)
{
    // An X server that takes connections and never answers: a client that
    // opens the display waits for ever.
    Scratch scratch;
    cli::writeWav (scratch.file ("take.wav"), cli::bassPhrase (1, 48000.0, 0.5), 48000.0, 24);
    const int server = socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE (server, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The result isn't looked at because the folder often exists already. If it can't be made, no
    // bind succeeds and the check after the loop reports it.
    mkdir ("/tmp/.X11-unix", 01777);
    int display = 0;
    for (display = 400; display < 500; ++display)
    {
        std::snprintf (address.sun_path, sizeof (address.sun_path), "/tmp/.X11-unix/X%d", display);
        // A path that exists may belong to a real display, so the search moves on to the next
        // number. If none of the hundred is free, display ends at 500.
        if (access (address.sun_path, F_OK) != 0
            && bind (server, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
            break;
    }
    ASSERT_LT (display, 500) << "no free display number";
    // The kernel completes connections to a listening socket by itself, up to the backlog, without
    // an accept. A client therefore connects and then waits for a reply that doesn't come.
    ASSERT_EQ (listen (server, 16), 0);
    const juce::ScopeGuard closeServer { [&]
                                         {
                                             close (server);
                                             // Closing a socket leaves its file behind, which
                                             // would make this display number look taken to a
                                             // later run.
                                             unlink (address.sun_path);
                                         } };

    // An X client turns ":400" into the socket X400 in that folder, so this leads it to the silent
    // server.
    const juce::StringArray environment { "DISPLAY=:" + juce::String (display) };
    for (const auto& arguments : { juce::StringArray { "process", "take.wav", "out.wav", "--plot", "levels.png" },
                                   juce::StringArray { "learn", "take.wav" }, juce::StringArray { "presets" },
                                   juce::StringArray { "generate", "phrase.wav", "--seconds", "1" } })
    {
        SCOPED_TRACE (arguments[0]);
        auto command = juce::StringArray { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"",
                                           scratch.folder.getFullPathName(), MORAY_CLI };
        command.addArray (arguments);
        const auto run = Subprocess::run (command, environment, 60000);
        EXPECT_FALSE (run.timedOut) << "it waited for the display";
        // The take lasts half a second, less than Learn listens, so status 4 is the right end for
        // it. What matters here is that the command ends at all.
        EXPECT_TRUE (run.exitedWith (arguments[0] == "learn" ? 4 : 0)) << run.describe();
    }
}

TEST (CliHostile, ALongTakesPictureIsDrawnFromItsColumns)
{
    // Ten minutes at 8 kHz in blocks of 512: more blocks than the picture
    // has columns, so they merge; the picture comes out whole.
    Scratch scratch;
    // 600 seconds at 8000 Hz are 4,800,000 samples, or 9375 blocks of 512, for a picture 1200
    // pixels wide: almost eight blocks to a pixel.
    ASSERT_TRUE (cli::run ({ "generate", "long.wav", "--seconds", "600", "--sample-rate", "8000" }, scratch.folder)
                     .exitedWith (0));
    const auto run = cli::run ({ "process", "long.wav", "out.wav", "--plot", "levels.png" }, scratch.folder);
    ASSERT_TRUE (run.exitedWith (0)) << run.describe();
    // An image that can't be loaded has a width and height of 0, so a missing or broken picture
    // fails the checks below.
    const auto picture = juce::ImageFileFormat::loadFrom (scratch.file ("levels.png"));
    EXPECT_EQ (picture.getWidth(), 1200);
    EXPECT_EQ (picture.getHeight(), 600);
}
