/*
 * Exercises the plug-in's saved state in both directions: parameters, capture statistics and the
 * flags that steer Learn. Most tests save one processor, restore the block into a second and
 * compare text snapshots or single values, while others build a block by hand from XML to feed in
 * partial, foreign or damaged input. Restored parameters also reach the processor's listener, so
 * several tests check what a restore sets off, such as a capture start or a new suggestion. Where
 * the message thread has to act, a test pumps messages or calls timerCallback itself. One test
 * races audio, Learn switches and restores on three threads against saves on its own.
 */
#include "host/MessagePump.h"
#include "plugin/StateDocument.h"
#include "plugin/Utf8.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
juce::MemoryBlock save (MorayAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& block)
{
    return StateDocument::read (block.getData(), block.getSize());
}

juce::MemoryBlock blockOf (const juce::String& xmlText)
{
    // The layout is a four-byte magic, a four-byte length, the UTF-8 text and a closing zero byte.
    // The length counts that zero byte, hence the + 1: empty text gives a length of 1. The tests
    // on damaged input patch these fields by offset, so the order must stay.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (xmlText.getNumBytesAsUTF8() + 1));
    out << xmlText;
    out.writeByte (0);
    return block;
}

void restore (MorayAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

/** Every parameter's raw value, the six statistics and the flags, as text. */
juce::String snapshot (ProcessorHarness& h)
{
    // getValue gives the normalised position from 0 to 1, not the value in the parameter's own
    // units. The cast's result is used unchecked, so each parameter has to be a
    // RangedAudioParameter.
    juce::String s;
    for (auto* parameter : h.processor.getParameters())
        s << dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID() << "=" << parameter->getValue()
          << " ";

    // The sum is printed with 17 decimal places so that a small drift makes two snapshots differ.
    const auto a = h.access.statistics();
    s << juce::String (a.totalSumSquares, 17) << " " << a.totalSamplesProcessed << " " << a.detectedPeak << " "
      << a.rmsCount << " " << a.transientCount << " " << a.totalRiseTimeMs;
    // The two flags print as adjacent digits, start request first: "10" is a start still waiting
    // and "01" a capture under way. A waiting suggestion and a completed capture are not in the
    // text, so equal snapshots say nothing about them.
    s << " " << (int) h.access.learnStartRequested().load() << (int) h.access.learnActive().load();
    return s;
}

// Switches Learn on and feeds blocks until the capture completes, then lets the message thread act
// on it. The caller gets back a processor that holds a take.
void runCapture (ProcessorHarness& h)
{
    h.set (ParameterIds::learn, 1.0f);
    for (int b = 0; b < 750; ++b)
        h.processBlock (
            [&] (int c, juce::int64 i) {
                // Only the first channel carries sound. Its level alternates every 2400 samples
                // between 0.3 and 0.06 (0.3 times 0.2), so the signal has repeated jumps in level
                // and not one steady tone.
                return c == 0 ? 0.3f * std::sin (0.13f * static_cast<float> (i)) * (i % 4800 < 2400 ? 1.0f : 0.2f)
                              : 0.0f;
            });
    // A failed ASSERT in a helper returns from the helper only; the calling test goes on.
    ASSERT_TRUE (h.access.learnComplete());
    // Completion is flagged during processing, but the suggested settings and the switch back to
    // Learn off are written on the message thread. Waiting for Learn to read 0 means those writes
    // are done before the caller sets anything.
    hosting::pumpMessagesUntil ([&] { return h.raw (ParameterIds::learn) == 0.0f; }, 200);
}

/** A learned take, then settings moved by hand away from their defaults. */
void learnThenEdit (ProcessorHarness& source)
{
    // The capture has to come first: its suggestion writes threshold, ratio, attack and release,
    // and would overwrite values set before it.
    runCapture (source);
    source.set (ParameterIds::threshold, -33.3f);
    source.set (ParameterIds::release, 777.0f);
    source.set (ParameterIds::output, 4.5f);
    source.set (ParameterIds::autoRelease, 0.0f);
    // With a take held, a mode change asks for a new suggestion, which would replace the threshold
    // and release set above once the timer runs. Compare the source's settings before pumping
    // messages.
    source.set (ParameterIds::compMode, 2.0f);
    source.set (ParameterIds::attackMode, 0.0f);
    ASSERT_GT (source.access.statistics().rmsCount, 10);
}
} // namespace

TEST (State, FreshInstanceSavesItsDefaults)
{
    MorayAudioProcessor p;
    const auto xml = documentOf (save (p));
    ASSERT_NE (xml, nullptr);
    // One element for each parameter and nothing else: without a take, no statistics are written.
    EXPECT_EQ (xml->getNumChildElements(), 11);
    EXPECT_EQ (xml->getChildByName ("ANALYZER_STATE"), nullptr);

    const std::pair<const char*, double> defaults[] = {
        { "threshold", -20.0 }, { "ratio", 4.0 },      { "attack", 10.0 },     { "release", 100.0 },
        { "output", 0.0 },      { "autoMakeUp", 1.0 }, { "autoRelease", 1.0 }, { "learn", 0.0 },
        { "compMode", 1.0 },    { "playStyle", 0.0 },  { "attackMode", 1.0 },
    };
    for (const auto& [id, value] : defaults)
    {
        auto* param = xml->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << id;
        EXPECT_EQ (param->getTagName(), "PARAM");
        // The tolerance is tight: neighbouring floats near 100 lie about 7.6e-6 apart, so a
        // release one float step off fails, while near 20 the step is about 1.9e-6 and one step
        // passes.
        EXPECT_NEAR (param->getDoubleAttribute ("value"), value, 2e-6) << id;
    }
}

TEST (State, ParametersAndStatisticsRoundTrip)
{
    ProcessorHarness source;
    learnThenEdit (source);

    const auto block = save (source.processor);
    const auto xml = documentOf (block);
    ASSERT_NE (xml, nullptr);
    // Eleven PARAMs, then the statistics last.
    ASSERT_EQ (xml->getNumChildElements(), 12);
    EXPECT_EQ (xml->getChildElement (11)->getTagName(), "ANALYZER_STATE");

    ProcessorHarness copy;
    restore (copy.processor, block);
    EXPECT_EQ (snapshot (copy), snapshot (source));

    // Saving the restored instance again still holds exactly one statistics element.
    const auto again = documentOf (save (copy.processor));
    // Counted over all children, because getChildByName would find the first element and hide a
    // second.
    int statisticsElements = 0;
    for (auto* child : again->getChildIterator())
        statisticsElements += child->hasTagName ("ANALYZER_STATE") ? 1 : 0;
    EXPECT_EQ (statisticsElements, 1);
    // The live tree holds parameters only. The statistics belong to the saved document, and left
    // in the tree they could turn up twice in a later save.
    EXPECT_EQ (copy.processor.apvts.state.getNumChildren(), 11);

    // The restored statistics drive a later mode change.
    const float releaseBefore = copy.raw (ParameterIds::release);
    // The mode change raises a suggestion request, and pumping lets the timer serve it. A release
    // that moves away from the restored 777 shows that the restored take was used.
    copy.set (ParameterIds::playStyle, 1.0f);
    EXPECT_TRUE (hosting::pumpMessagesUntil ([&] { return copy.raw (ParameterIds::release) != releaseBefore; }, 200));
    // (A prepareToPlay after the restore clears them: RestoreThenPrepareAsVst3HostsDo.)
}

TEST (State, RestoreThenPrepareAsVst3HostsDo)
{
    // VST3 hosts restore a project's state before they activate the plug-in,
    // and activating calls prepareToPlay. The parameters survive the prepare;
    // the take's statistics do not, and their loss must not pass for a
    // failed Learn.
    ProcessorHarness source;
    learnThenEdit (source);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // The order is the point here: restore, prepare, then one block. The buffer is cleared each
    // time because processBlock works in place, and the silent block gives a waiting capture start
    // its chance to be taken up.
    const auto reopen = [&] (MorayAudioProcessor& p)
    {
        restore (p, save (source.processor));
        p.prepareToPlay (48000.0, 512);
        buffer.clear();
        p.processBlock (buffer, midi);
    };

    {
        MorayAudioProcessor p;
        MorayProcessorTestAccess access (p);
        reopen (p);

        for (int i = 0; i < source.processor.getParameters().size(); ++i)
            EXPECT_EQ (p.getParameters()[i]->getValue(), source.processor.getParameters()[i]->getValue())
                << p.getParameters()[i]->getName (100);
        // The block saved by the source does hold statistics, so a count of 0 shows that the
        // prepare dropped them.
        EXPECT_EQ (access.statistics().rmsCount, 0);
        EXPECT_EQ (documentOf (save (p))->getChildByName ("ANALYZER_STATE"), nullptr);

        // With no take left, a mode change derives nothing and reports nothing.
        p.apvts.getParameter (ParameterIds::playStyle.getParamID())->setValueNotifyingHost (1.0f);
        // Created after the mode change, so that it records only what the timer callback writes
        // and not the edit made by the test.
        HostEditRecorder host (p);
        p.timerCallback();
        EXPECT_EQ (host.joined(), "");
        EXPECT_FALSE (p.learnFailed);
    }

    // Learn saved On still starts its capture at the first block.
    source.set (ParameterIds::learn, 1.0f);
    MorayAudioProcessor p;
    MorayProcessorTestAccess access (p);
    reopen (p);
    EXPECT_EQ (p.apvts.getRawParameterValue (ParameterIds::learn.getParamID())->load(), 1.0f);
    // The start request raised by the restore has to outlive prepareToPlay, since the capture
    // begins in the block after it.
    EXPECT_TRUE (access.learnActive());
}

TEST (State, StatisticsKeepFifteenSignificantDigits)
{
    ProcessorHarness h;
    // 9876543210 does not fit in 32 bits, so this sample count also fails if it is narrowed on the
    // way through the document.
    h.access.setStatistics ({ 1234.567890123456789, 9876543210, 0.123456789f, 384000, 17, 123.456789f });
    ProcessorHarness copy;
    restore (copy.processor, save (h.processor));

    const auto a = copy.access.statistics();
    // The value has four digits before the point, so fifteen significant digits leave eleven after
    // it. Rounding there is off by at most 5e-12, inside the tolerance. The floats below are
    // compared exactly, as nine digits are enough to identify a float.
    EXPECT_NEAR (a.totalSumSquares, 1234.567890123456789, 1e-11);
    EXPECT_EQ (a.totalSamplesProcessed, 9876543210);
    EXPECT_EQ (a.detectedPeak, 0.123456789f);
    EXPECT_EQ (a.rmsCount, 384000);
    EXPECT_EQ (a.transientCount, 17);
    EXPECT_EQ (a.totalRiseTimeMs, 123.456789f);
}

TEST (State, RestoringLearnOnStartsACaptureAtTheFirstBlock)
{
    ProcessorHarness source;
    source.set (ParameterIds::learn, 1.0f);
    const auto block = save (source.processor);

    ProcessorHarness copy;
    restore (copy.processor, block);
    // The restore only leaves a request. The capture itself starts in the next processBlock, so
    // both stages are checked in turn.
    EXPECT_TRUE (copy.access.learnStartRequested());
    copy.processSilence();
    EXPECT_TRUE (copy.access.learnActive());
}

TEST (State, RestoringOverAHeldTakeKeepsTheRestoredSettings)
{
    // A state with other modes and settings (a preset, an undo) loaded into
    // an instance that holds a take: its modes arrive as parameter changes,
    // which must not re-derive the restored settings from the take held
    // before.
    ProcessorHarness source;
    source.set (ParameterIds::threshold, -33.3f);
    source.set (ParameterIds::ratio, 7.5f);
    source.set (ParameterIds::compMode, 2.0f);
    source.set (ParameterIds::playStyle, 2.0f);
    source.set (ParameterIds::attackMode, 0.0f);
    const auto block = save (source.processor);

    ProcessorHarness h;
    // A mean square of 0.01 is -20 dB RMS. TimerSuggestsAfterCaptureThenSwitchesLearnOff gets a
    // threshold of -20 and a ratio of 3.1 from these numbers with the default modes, far from the
    // restored -33.3 and 7.5.
    h.access.setStatistics ({ 0.01 * 48000, 48000, 0.501187f, 48000, 10, 80.0f });
    restore (h.processor, block);
    EXPECT_FALSE (h.access.suggestRequested());
    // Called directly, so a suggestion wrongly left waiting would be applied now and show in the
    // values below.
    h.processor.timerCallback();
    EXPECT_FLOAT_EQ (h.raw (ParameterIds::threshold), -33.3f);
    EXPECT_FLOAT_EQ (h.raw (ParameterIds::ratio), 7.5f);

    // A mode the user changes afterwards still re-derives from the take.
    h.set (ParameterIds::playStyle, 0.0f);
    // The source never captured, so its block holds no statistics, and the restore leaves the take
    // in h. Without that take this request would not be raised.
    EXPECT_TRUE (h.access.suggestRequested());
}

TEST (State, StatisticsAreNotRestoredIntoARunningCapture)
{
    // Saved while Learn was on, so restoring it leaves the capture running.
    ProcessorHarness source;
    source.set (ParameterIds::learn, 1.0f);
    // Set directly while no block has run, so the source has Learn on and statistics at once
    // without a capture of its own.
    source.access.setStatistics ({ 10.0, 1000, 0.5f, 1000, 3, 12.0f });
    const auto block = save (source.processor);

    ProcessorHarness capturing;
    capturing.set (ParameterIds::learn, 1.0f);
    capturing.processSilence();
    ASSERT_TRUE (capturing.access.learnActive());
    restore (capturing.processor, block);
    EXPECT_TRUE (capturing.access.learnActive());
    // Silence adds nothing to the count, so any other number here would have come from the
    // restored block.
    EXPECT_EQ (capturing.access.statistics().rmsCount, 0);

    // A restore that switches Learn off ends the capture, and the statistics come back.
    source.set (ParameterIds::learn, 0.0f);
    // The same statistics are accepted this time: what decides is the Learn value in the restored
    // state, not the capture that was running before.
    restore (capturing.processor, save (source.processor));
    EXPECT_FALSE (capturing.access.learnActive());
    EXPECT_EQ (capturing.access.statistics().rmsCount, 1000);
}

namespace
{
/** Restored set k: counts of 1000 k + 7 samples, which no capture in 64-sample blocks can reach. */
CaptureStatistics restoredSet (int k)
{
    // Each field depends on k, so a mix of two sets shows. For k = 3 the set is 3007 samples, sum
    // 9, peak 3/1024, 3 transients and 6 ms. These are exact in binary and short in decimal, so
    // they survive the text unchanged and can be compared with ==.
    return { 3.0 * k, 1000 * k + 7, static_cast<float> (k) / 1024.0f, 1000 * k + 7, k, 2.0f * static_cast<float> (k) };
}

/** True if the six numbers are one set: a restored set whole, or a capture of
    a loud sine in 64-sample blocks (every block counts, so the two counts
    agree and are whole blocks).
*/
bool isOneSet (const CaptureStatistics& s)
{
    if (s.rmsCount != s.totalSamplesProcessed)
        return false;

    // Counts ending in 007 are odd and can't be a multiple of 64, so the two kinds never overlap.
    // The integer division drops the 7 and gives back k: 3007 / 1000 is 3.
    if (s.rmsCount % 1000 == 7)
    {
        const auto restored = restoredSet (s.rmsCount / 1000);
        return s.totalSumSquares == restored.totalSumSquares && s.detectedPeak == restored.detectedPeak
               && s.transientCount == restored.transientCount && s.totalRiseTimeMs == restored.totalRiseTimeMs;
    }

    // A sine of amplitude 0.5 has a mean square of 0.125. A block of 64 samples spans only about
    // 1.3 cycles, so short captures stray a little from that, and the limits leave room. Two zero
    // counts give no finite quotient and the set is rejected: a save without a take must leave the
    // statistics out.
    const double meanSquare = s.totalSumSquares / static_cast<double> (s.totalSamplesProcessed);
    return s.rmsCount % 64 == 0 && meanSquare > 0.05 && meanSquare < 0.2 && s.detectedPeak < 0.7f;
}
} // namespace

TEST (State, SavesSeeWholeStatisticsWhileRestoresRaceCaptureStarts)
{
    // Audio runs on its own thread with Learn switched on and off from
    // another; a third restores sets of statistics; this one saves. Every
    // saved set must be one whole set: a restored one or a capture's.
    ProcessorHarness h (48000.0, 64);
    std::vector<juce::MemoryBlock> restores;
    for (int k = 1; k <= 20; ++k)
    {
        ProcessorHarness source;
        source.access.setStatistics (restoredSet (k));
        // These sources have Learn off, so each restore also switches Learn off in h and ends a
        // capture that may just have started.
        restores.push_back (save (source.processor));
    }

    std::atomic<bool> stop { false };
    std::thread audio (
        [&]
        {
            while (! stop)
                h.processBlock ([] (int, juce::int64 i) { return 0.5f * std::sin (0.1309f * static_cast<float> (i)); });
        });
    std::thread learn (
        [&]
        {
            auto* parameter = h.processor.apvts.getParameter (ParameterIds::learn.getParamID());
            for (int i = 0; ! stop; ++i)
            {
                // Goes through the host-facing setter, so the listener runs on this thread while
                // the audio thread is processing.
                parameter->setValueNotifyingHost (i % 2 == 0 ? 1.0f : 0.0f);
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });
    std::thread restorer (
        [&]
        {
            for (size_t i = 0; ! stop; ++i)
                restore (h.processor, restores[i % restores.size()]);
        });

    int saves = 0, withStatistics = 0;
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto xml = documentOf (save (h.processor));
        ASSERT_NE (xml, nullptr);
        ++saves;

        // A save made while there is no take has no statistics to check, so it counts as a save
        // only.
        if (const auto s = StateDocument::readStatistics (*xml))
        {
            ++withStatistics;
            if (! isOneSet (*s))
            {
                ADD_FAILURE() << "save " << saves << " mixed two sets: "
                              << xml->getChildByName (StateDocument::statisticsTag)
                                     ->toString (juce::XmlElement::TextFormat().singleLine());
                break;
            }
        }
    }

    // The threads use h, stop and restores by reference and must be joined before those go out of
    // scope. Destroying a std::thread that is still joinable ends the program.
    stop = true;
    audio.join();
    learn.join();
    restorer.join();
    // Guards against an empty pass: if hardly any save held statistics, the check above would have
    // had nothing to examine.
    EXPECT_GT (withStatistics, 100) << "of " << saves << " saves";
}

TEST (State, DamagedBlocksChangeNothing)
{
    const auto good =
        blockOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"threshold\" value=\"-42.0\"/>"
                 "<ANALYZER_STATE totalSumSquares=\"50.0\" totalSamplesProcessed=\"1000.0\" "
                 "detectedPeak=\"0.5\" rmsCount=\"1000\" transientCount=\"4\" totalRiseTimeMs=\"20.0\"/>"
                 "</Parameters>");

    auto withLength = [&] (juce::uint32 length)
    {
        auto copy = good;
        // The length sits at offset 4, right after the magic. The magic, the text and the real
        // size stay as they were.
        std::memcpy (static_cast<char*> (copy.getData()) + 4, &length, 4);
        return copy;
    };
    // Cutting at 60 bytes leaves 52 characters after the header: the XML declaration, the opening
    // root tag and the "<" of the next element.
    auto truncated = [&] (size_t size) { return juce::MemoryBlock (good.getData(), size); };
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // Found by fuzzing: invalid UTF-8 once made JUCE's decoder read past the text.
    juce::MemoryBlock notUtf8;
    {
        juce::MemoryOutputStream out (notUtf8, false);
        out.writeInt (0x21324356);
        // Claims far more than the block holds, so the reader has to stop at the end of the data.
        out.writeInt (0x7fffffff);
        out.write ("<?xml versio", 12);
        for (int i = 0; i < 30; ++i)
            out.writeByte (static_cast<char> (0xff));
        // The text here is 23 characters long; the 24th byte written is the literal's own zero,
        // which ends the text.
        out.write ("n=\"1.0\"?> <Parameters/>", 24);
    }

    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random random (42);
    juce::MemoryBlock noise (4000);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    // The header declares a length of 1, which covers only the zero byte, so the noise lies beyond
    // the declared text.
    juce::MemoryBlock noiseWithMagic = blockOf ("");
    noiseWithMagic.append (noise.getData(), noise.getSize());

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes", truncated (8) },
        { "wrong magic", wrongMagic },
        { "length 0", withLength (0) },
        { "length with the top bit set", withLength (0x80000010u) },
        { "truncated XML", truncated (60) },
        { "random bytes", noise },
        { "magic then random bytes", noiseWithMagic },
        { "not XML", blockOf ("this is not a document") },
        { "not UTF-8", notUtf8 },
        { "a second processing instruction",
          blockOf ("<?xml version=\"1.0\"?> <Parameters><PARAM id=\"t\"<?xml?></Parameters>") },
    };

    for (const auto& [what, block] : cases)
    {
        SCOPED_TRACE (what);
        ProcessorHarness h;
        // Moved off its default of 4, so a restore that resets parameters before it rejects the
        // block is caught too.
        h.set (ParameterIds::ratio, 7.0f);
        const auto before = snapshot (h);
        restore (h.processor, block);
        EXPECT_EQ (snapshot (h), before);
    }

    // A length beyond the data is cut to the data, which is still a document.
    ProcessorHarness h;
    restore (h.processor, withLength (0x7fffffff));
    EXPECT_FLOAT_EQ (h.raw (ParameterIds::threshold), -42.0f);
    EXPECT_EQ (h.access.statistics().rmsCount, 1000);
}

TEST (State, OnlyWellFormedUtf8IsDecoded)
{
    // Every byte of the literal, zero bytes included.
    const auto bytes = [] (const auto& literal) { return std::string (literal, sizeof (literal) - 1); };

    // 0xc0 0xaf spells "/" in two bytes where one is enough, 0xed 0xa0 0x80 is U+D800, and 0xf4
    // 0x90 0x80 0x80 is U+110000, one past the last code point. The third case passes because
    // checking stops at the zero byte. Keep the space after an escape: \x takes in all hex digits
    // that follow, so a word starting with a to f would join it.
    const std::pair<std::string, bool> cases[] = {
        { bytes ("plain <Parameters/>"), true },
        { bytes ("caf\xc3\xa9 \xe2\x96\xbc \xf0\x9f\x8e\xb8"), true },
        { bytes ("text ends at a zero byte\0\xff"), true },
        { bytes ("\xc8\xc8 lead without continuation"), false },
        { bytes ("\xc0\xaf overlong"), false },
        { bytes ("\xed\xa0\x80 surrogate"), false },
        { bytes ("\xf4\x90\x80\x80 beyond U+10FFFF"), false },
        { bytes ("cut short \xe2\x96"), false },
        { bytes ("\xff"), false },
    };

    for (const auto& [text, wellFormed] : cases)
        EXPECT_EQ (isWellFormedUtf8 (text.data(), static_cast<int> (text.size())), wellFormed) << text;
}

TEST (State, PartialDocumentsLeaveAFaithfulTree)
{
    // A document that names only some parameters, one of them out of range:
    // the others keep their values, and the next save holds every value.
    ProcessorHarness h;
    h.set (ParameterIds::ratio, 7.0f);
    h.set (ParameterIds::release, 333.0f);
    // 1e39 is above the largest float, about 3.4e38, yet has to end at the attack's upper limit of
    // 100. The release element has no value attribute, so it must leave the 333 set above alone.
    restore (h.processor,
             blockOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>"
                      "<PARAM id=\"threshold\" value=\"-42.0\"/><PARAM id=\"attack\" value=\"1e39\"/>"
                      "<PARAM id=\"release\"/><X id=\"ratio\" value=\"5\"/><PARAM id=\"output\" value=\"3\"/>"
                      "<PARAM id=\"output\" value=\"-99\"/></Parameters>"));
    EXPECT_FLOAT_EQ (h.raw (ParameterIds::threshold), -42.0f);
    EXPECT_FLOAT_EQ (h.raw (ParameterIds::attack), 100.0f);
    EXPECT_FLOAT_EQ (h.raw (ParameterIds::ratio), 5.0f); // any child with the id, as JUCE binds it
    EXPECT_FLOAT_EQ (h.raw (ParameterIds::release), 333.0f);
    EXPECT_FLOAT_EQ (h.raw (ParameterIds::output), -24.0f); // the last of two, clamped

    const auto xml = documentOf (save (h.processor));
    for (const auto& [id, value] : { std::pair { "threshold", -42.0 },
                                     { "attack", 100.0 },
                                     { "ratio", 5.0 },
                                     { "release", 333.0 },
                                     { "autoMakeUp", 1.0 } })
    {
        auto* param = xml->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << id;
        // The fallback of -999 makes a missing value attribute fail instead of reading as 0.
        EXPECT_NEAR (param->getDoubleAttribute ("value", -999.0), value, 1e-4) << id;
    }

    // The full round trip also covers output, which the loop above leaves out although the
    // document named it twice.
    ProcessorHarness reopened;
    restore (reopened.processor, save (h.processor));
    EXPECT_EQ (snapshot (reopened), snapshot (h));
}

TEST (State, PartialOrForeignDocuments)
{
    struct Case
    {
        const char* what;
        const char* xml;
        // The expected threshold after the restore; -20 is the default, so it means the document
        // left the parameter untouched.
        float threshold;
        CaptureStatistics statistics;
    };

    // A missing or non-numeric attribute reads as 0, and so does one that is not finite. Finite
    // numbers out of range differ by type: 1e300 becomes 0 as a sample count, but the largest
    // float as a peak. Under a foreign root the parameters are ignored while the statistics are
    // still read.
    const Case cases[] = {
        { "foreign root: statistics only",
          "<Other><PARAM id=\"threshold\" value=\"-42.0\"/><ANALYZER_STATE totalSumSquares=\"5.0\" "
          "totalSamplesProcessed=\"100.0\" "
          "detectedPeak=\"0.25\" rmsCount=\"100\" transientCount=\"2\" totalRiseTimeMs=\"3.5\"/></Other>",
          -20.0f,
          { 5.0, 100, 0.25f, 100, 2, 3.5f } },
        { "missing transientCount",
          "<Parameters><ANALYZER_STATE totalSumSquares=\"5.0\" totalSamplesProcessed=\"100.0\" detectedPeak=\"0.25\" "
          "rmsCount=\"100\" totalRiseTimeMs=\"3.5\"/></Parameters>",
          -20.0f,
          { 5.0, 100, 0.25f, 100, 0, 3.5f } },
        { "non-numeric and absurd attributes",
          "<Parameters><ANALYZER_STATE totalSumSquares=\"loud\" totalSamplesProcessed=\"1e300\" detectedPeak=\"1e300\" "
          "rmsCount=\"x\" transientCount=\"3\" totalRiseTimeMs=\"-1e300\"/></Parameters>",
          -20.0f,
          { 0.0, 0, std::numeric_limits<float>::max(), 0, 3, -std::numeric_limits<float>::max() } },
        { "values that are not finite numbers are ignored",
          "<Parameters><PARAM id=\"threshold\" value=\"nan\"/><PARAM id=\"ratio\" value=\"inf\"/>"
          "<ANALYZER_STATE totalSumSquares=\"-inf\" totalSamplesProcessed=\"100.0\" detectedPeak=\"nan\" "
          "rmsCount=\"100\" transientCount=\"2\" totalRiseTimeMs=\"inf\"/></Parameters>",
          -20.0f,
          { 0.0, 100, 0.0f, 100, 2, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorHarness h;
        restore (h.processor, blockOf (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ") + c.xml));
        EXPECT_FLOAT_EQ (h.raw (ParameterIds::threshold), c.threshold);

        const auto a = h.access.statistics();
        // Exact comparison works because expected values such as 0.25 and 3.5 have exact binary
        // forms.
        EXPECT_EQ (a.totalSumSquares, c.statistics.totalSumSquares);
        EXPECT_EQ (a.totalSamplesProcessed, c.statistics.totalSamplesProcessed);
        EXPECT_EQ (a.detectedPeak, c.statistics.detectedPeak);
        EXPECT_EQ (a.rmsCount, c.statistics.rmsCount);
        EXPECT_EQ (a.transientCount, c.statistics.transientCount);
        EXPECT_EQ (a.totalRiseTimeMs, c.statistics.totalRiseTimeMs);
    }
}
