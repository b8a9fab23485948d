// Sessions saved with Moray 1.0.4's Moray.lv2 (tests/golden/lv2-1.0.4): what a
// host keeps of Moray (its state and its control ports' values, as lilv
// saves them for Ardour, Carla or jalv), each beside what 1.0.4 itself
// reopened it to. Every later Moray.lv2 must reopen them to the same.
//
// The sessions were made by running this program against the 1.0.4 bundle:
//   MORAY_TEST_LV2=/path/to/1.0.4/Moray.lv2 MORAY_MAKE_LV2_GOLDENS=tests/golden/lv2-1.0.4 \
//     moray_host_tests --gtest_filter=GoldenLv2Sessions.*

#include "support/Lv2Host.h"
#include "support/Lv2State.h"
#include "support/TestHome.h"

#include "host/BassSignal.h"
#include "plugin/Parameters.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Two tests share one table of makings and one function, reopened(). Make builds a session with
// each making and writes two files per entry: the session itself and the text reopened() gives for
// it. The other test builds nothing. It reads both files, passes the session through reopened()
// again and compares the texts. The line format in reopened() is therefore part of the recorded
// data, and changing it makes the stored files mismatch.
const juce::File goldens = juce::File (MORAY_GOLDEN_DIR).getChildFile ("lv2-1.0.4");

void play (Lv2Host::Instance& instance)
{
    // Only whole blocks are run, so a shorter tail is dropped: of 48000 samples, 93 blocks use
    // 47616 and the last 384 are not played.
    constexpr int blockSize = 512;
    bass::Phrase spec;
    spec.seconds = 1.0;
    auto left = bass::render (spec), right = left;
    for (int start = 0; start + blockSize <= static_cast<int> (left.size()); start += blockSize)
        instance.run (left, right, start, blockSize);
}

/** How each session came about in the host. */
struct Making
{
    const char* name;
    std::function<std::unique_ptr<Lv2Host::Instance> (Lv2Host&)> make;
};

// Gives nullptr when the instance is not ready, the file cannot be read or the restore reports
// anything but 0, which Make turns into a failure. With portsFollow false the control ports keep
// their earlier values while the state holds the restored ones, so the saved session has the two
// disagreeing.
std::unique_ptr<Lv2Host::Instance> withState (Lv2Host& host, const char* file, bool portsFollow)
{
    auto instance = host.instantiate ({});
    juce::MemoryBlock block;
    if (! instance->isReady() || ! juce::File (MORAY_GOLDEN_DIR).getChildFile (file).loadFileAsData (block))
        return nullptr;
    // The instance has already run with its initial port values before the state arrives.
    play (*instance);
    if (instance->restoreBlock (block) != 0)
        return nullptr;

    // The window writes the restored values to the host's controls.
    if (portsFollow)
    {
        // The values come from what the instance now saves, not from the file, so the ports get
        // exactly what it stores after the restore.
        const auto saved = instance->save();
        for (const auto& parameter : parameters::all)
            if (! parameter.reportedOnly)
                instance->setControl (parameter.id, static_cast<float> (lv2_state::storedValue (saved, parameter.id)));
    }
    play (*instance);
    return instance;
}

// Each name is the stem of a .ttl and a .reopened file, so renaming an entry separates it from its
// recordings.
const Making makings[] = {
    { "defaults",
      [] (Lv2Host& host)
      {
          auto instance = host.instantiate ({});
          play (*instance);
          return instance;
      } },
    { "learned", [] (Lv2Host& host) { return withState (host, "learned.state", true); } },
    { "learned-ports-never-moved", [] (Lv2Host& host) { return withState (host, "soft-slap-fast.state", false); } },
    { "stale-threshold", [] (Lv2Host& host) { return lv2_state::sessionWithAStaleThreshold (host, play); } },
    { "slap-tight-preset",
      [] (Lv2Host& host)
      {
          auto instance = host.instantiate ({});
          play (*instance);
          instance->restorePreset (MORAY_LV2_URI "/preset/slap-tight");
          play (*instance);
          return instance;
      } },
    { "set-by-hand",
      [] (Lv2Host& host)
      {
          auto instance = host.instantiate ({});
          // Choices and switches travel as plain floats too: compMode 2.0 is the choice with index
          // 2, autoRelease 0.0 is off.
          for (const auto& [symbol, value] : { std::pair { "threshold", -33.3f },
                                               { "ratio", 7.5f },
                                               { "attack", 0.4f },
                                               { "release", 640.0f },
                                               { "output", -6.5f },
                                               { "autoMakeUp", 0.0f },
                                               { "autoRelease", 0.0f },
                                               { "compMode", 2.0f },
                                               { "attackMode", 0.0f } })
              instance->setControl (symbol, value);
          play (*instance);
          return instance;
      } },
};

/** What an instance holds once it has reopened a session: each parameter's
    value as its state stores it, and its Learn take, as "id value" lines.
*/
juce::String reopened (Lv2Host& host, const juce::String& session)
{
    // A fresh instance, so nothing left over from making the session can reach the result. A
    // failed reopening gives a text without parameter lines, which shows up in the comparison.
    auto instance = host.instantiate ({});
    if (! instance->isReady() || ! instance->restoreSession (session))
        return "not reopened";
    // Audio runs before the save, so any effect the ports' values have on the restored state while
    // processing is in the listing.
    play (*instance);

    const auto saved = instance->save();
    juce::StringArray lines;
    // One decimal is kept, as in "threshold -33.3", so a difference that rounds away does not
    // show.
    for (const auto& parameter : parameters::all)
        lines.add (juce::String (parameter.id) + " " + juce::String (lv2_state::storedValue (saved, parameter.id), 1));

    juce::MemoryBlock block;
    // The state is stored as base64 text around JUCE's binary form of an XML document. If it does
    // not decode to a document, or the document has no take, the last line reads "take none".
    block.fromBase64Encoding (saved.at (lv2_state::stateKey).toString());
    const auto document = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    const auto* take = document != nullptr ? document->getChildByName ("ANALYZER_STATE") : nullptr;
    lines.add ("take "
               + (take != nullptr ? take->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                  : juce::String ("none")));
    return lines.joinIntoString ("\n") + "\n";
}
} // namespace

TEST (GoldenLv2Sessions, Make)
{
    const char* folder = std::getenv ("MORAY_MAKE_LV2_GOLDENS");
    // An ordinary run stops here, so the goldens are rewritten only when the variable is set.
    if (folder == nullptr)
        GTEST_SKIP() << "makes the golden sessions, from the bundle under test, when asked";

    const auto into = juce::File::getCurrentWorkingDirectory().getChildFile (folder);
    ASSERT_TRUE (into.createDirectory());
    Lv2Host host (test_home::lv2Bundle());

    for (const auto& making : makings)
    {
        SCOPED_TRACE (making.name);
        auto instance = making.make (host);
        ASSERT_NE (instance, nullptr);
        const auto session = instance->saveSession();
        ASSERT_TRUE (session.isNotEmpty());
        // No Unicode, no byte order mark and plain "\n" endings, so the file reads back as the
        // same text on any platform.
        ASSERT_TRUE (
            into.getChildFile (juce::String (making.name) + ".ttl").replaceWithText (session, false, false, "\n"));
        ASSERT_TRUE (into.getChildFile (juce::String (making.name) + ".reopened")
                         .replaceWithText (reopened (host, session), false, false, "\n"));
    }
}

TEST (GoldenLv2Sessions, SessionsSavedWith104ReopenToWhat104ReopenedThemTo)
{
    Lv2Host host (test_home::lv2Bundle());

    for (const auto& making : makings)
    {
        SCOPED_TRACE (making.name);
        const auto session = goldens.getChildFile (juce::String (making.name) + ".ttl").loadFileAsString();
        const auto expected = goldens.getChildFile (juce::String (making.name) + ".reopened").loadFileAsString();
        // A missing file loads as an empty string. Without this check, an absent recording would
        // be reported as a difference in values.
        ASSERT_TRUE (session.isNotEmpty() && expected.isNotEmpty());
        EXPECT_EQ (reopened (host, session), expected);
    }
}
