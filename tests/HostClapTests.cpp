// Moray.clap as CLAP hosts load and drive it: the bare CLAP interfaces from
// the SDK's headers (tests/support/ClapHost.h), with the extensions a host
// offers or leaves out, beside Moray.vst3 through the bare VST3 interfaces.

#include "formats/clap/ClapLayout.h"
#include "host/BassSignal.h"
#include "plugin/FactoryPresets.h"
#include "support/ClapHost.h"
#include "support/HostFixture.h"
#if MORAY_TEST_LV2_HOSTING
#include "support/Lv2Host.h"
#include "support/Lv2State.h"
#endif
#if MORAY_WATCH_LIBC
#include "support/RealtimeWatch.h"
#endif
#include "support/TestHome.h"
#include "support/Vst3Module.h"
#include "support/XWindows.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <cmath>
#include <thread>

namespace
{
using Sent = ClapHost::Sent;
// The rate and block size that the CLAP and VST3 sides share. Comparing the two formats to the bit
// needs both to run the same blocks at the same rate.
constexpr double sampleRate = 48000.0;
constexpr std::uint32_t blockSize = 512;

// Opened on the first call and kept until the program ends, so the tests share one loaded module
// while each makes its own plug-in instances from it.
const ClapModule& module()
{
    static const ClapModule opened (test_home::clapFile());
    return opened;
}

clap_id idOf (parameters::Index index)
{
    return clap_layout::idOf (index);
}

// The length is cut to a multiple of blockSize, so loops that step by whole blocks never read past
// the end: 96000 samples would become 187 blocks, or 95744 samples.
std::vector<float> phrase (float peak = 0.7f)
{
    bass::Phrase spec;
    spec.seconds = 2.0;
    spec.peak = peak;
    auto samples = bass::render (spec);
    samples.resize (samples.size() / blockSize * blockSize);
    return samples;
}

// A function that returns a value cannot use ASSERT_TRUE, so a file that cannot be read records a
// failure and the caller goes on with an empty block.
juce::MemoryBlock golden (const char* name)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (juce::File (MORAY_GOLDEN_DIR).getChildFile (name).loadFileAsData (block)) << name;
    return block;
}

/** A state's parameter values and Learn statistics, as text that compares whole. */
juce::String documentOf (const juce::MemoryBlock& state)
{
    // Only the root's direct children are listed, each with its attributes in document order; the
    // root's own attributes and deeper elements are left out. Two unreadable states both give
    // "(damaged)" and would compare equal, so a caller should first check that the expected text
    // holds real content.
    const auto document = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    if (document == nullptr)
        return "(damaged)";

    juce::String text;
    for (const auto* child : document->getChildIterator())
    {
        text << child->getTagName();
        for (int i = 0; i < child->getNumAttributes(); ++i)
            text << " " << child->getAttributeName (i) << "=" << child->getAttributeValue (i);
        text << "\n";
    }
    return text;
}

/** Whether the host reads this plain value back: JUCE's parameters keep
    their values as floats, snapped to their steps. */
testing::AssertionResult holds (std::optional<double> value, double expected)
{
    // The tolerance is relative with a floor: 0.0001 around 0 and 0.05 around 500. A missing value
    // fails, and so does a NaN, since its comparison is false.
    if (value.has_value() && std::abs (*value - expected) <= 1.0e-4 * std::max (1.0, std::abs (expected)))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << (value ? juce::String (*value) : juce::String ("nothing")) << " for "
                                       << expected;
}

// Failures are recorded but the host is returned all the same, so a test that uses it goes on
// after a failed activation.
std::unique_ptr<ClapHost> activeHost (ClapHost::Options options = {})
{
    auto host = std::make_unique<ClapHost> (module(), options);
    EXPECT_TRUE (host->isReady());
    if (host->isReady())
        EXPECT_TRUE (host->activate (sampleRate, blockSize));
    return host;
}
} // namespace

// Checks the factory's descriptor first, then one instance from inactive to active, because the
// choice of port configuration is open only before activation.
TEST (HostClap, DescribesMorayAsABassCompressorWithItsPortsAndExtensions)
{
    ASSERT_TRUE (module().isOpen()) << module().error();
    const auto* factory = module().factory<clap_plugin_factory> (CLAP_PLUGIN_FACTORY_ID);
    ASSERT_NE (factory, nullptr);
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);

    const auto* d = factory->get_plugin_descriptor (factory, 0);
    EXPECT_STREQ (d->id, "com.coveaudio.moray");
    EXPECT_STREQ (d->name, "Moray");
    EXPECT_STREQ (d->vendor, "Cove Audio");
    EXPECT_STREQ (d->version, MORAY_VERSION);
    juce::StringArray features;
    // The feature list is a C array ended by a null pointer. Joining it into one string compares
    // the order of the features as well as their names.
    for (auto* const* f = d->features; *f != nullptr; ++f)
        features.add (*f);
    EXPECT_EQ (features.joinIntoString (" "), "audio-effect compressor mono stereo");

    ClapHost host (module());
    ASSERT_TRUE (host.isReady());
    for (const auto* id :
         { CLAP_EXT_PARAMS, CLAP_EXT_AUDIO_PORTS, CLAP_EXT_AUDIO_PORTS_CONFIG, CLAP_EXT_STATE, CLAP_EXT_LATENCY,
           CLAP_EXT_TAIL, CLAP_EXT_GUI, CLAP_EXT_PRESET_LOAD, CLAP_EXT_POSIX_FD_SUPPORT, CLAP_EXT_TIMER_SUPPORT })
        EXPECT_NE (host.extension<void> (id), nullptr) << id;
    // An identifier that nobody defines must give null, which is how a host learns that an
    // extension is absent.
    EXPECT_EQ (host.extension<void> ("clap.no-such-extension"), nullptr);

    // Stereo unless the host picks the mono configuration, while inactive.
    const auto* ports = host.extension<clap_plugin_audio_ports> (CLAP_EXT_AUDIO_PORTS);
    const auto* configs = host.extension<clap_plugin_audio_ports_config> (CLAP_EXT_AUDIO_PORTS_CONFIG);
    clap_audio_port_info info {};
    // Each direction has exactly one port, so index 0 is described and index 1 is refused.
    for (const bool input : { true, false })
    {
        ASSERT_EQ (ports->count (&host.getPlugin(), input), 1u);
        ASSERT_TRUE (ports->get (&host.getPlugin(), 0, input, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_FALSE (ports->get (&host.getPlugin(), 1, input, &info));
    }
    ASSERT_EQ (configs->count (&host.getPlugin()), 2u);
    // No configuration has the id 7. The refusal comes before the valid choice, so the port count
    // checked below results from selecting mono alone.
    EXPECT_FALSE (configs->select (&host.getPlugin(), 7));
    ASSERT_TRUE (configs->select (&host.getPlugin(), clap_layout::mono));
    ASSERT_TRUE (ports->get (&host.getPlugin(), 0, true, &info));
    EXPECT_EQ (info.channel_count, 1u);

    ASSERT_TRUE (host.activate (sampleRate, blockSize));
    EXPECT_FALSE (configs->select (&host.getPlugin(), clap_layout::stereo)) << "not while active";
    EXPECT_EQ (host.extension<clap_plugin_latency> (CLAP_EXT_LATENCY)->get (&host.getPlugin()), 0u);
    EXPECT_EQ (host.extension<clap_plugin_tail> (CLAP_EXT_TAIL)->get (&host.getPlugin()), 0u) << "as the VST3's";
}

// The VST3 supplies the expected ids and the parameter table everything else, so the CLAP is held
// against two independent sources.
TEST (HostClap, TheParametersAreTheTableWithMoray3sVst3Ids)
{
    Vst3Module vst3Module (test_home::vst3Bundle());
    Vst3Processor vst3 (vst3Module, Steinberg::Vst::SpeakerArr::kStereo, Steinberg::Vst::SpeakerArr::kStereo,
                        sampleRate, static_cast<int> (blockSize));
    ASSERT_TRUE (vst3.isReady());

    ClapHost host (module());
    const auto* params = host.extension<clap_plugin_params> (CLAP_EXT_PARAMS);
    ASSERT_EQ (params->count (&host.getPlugin()), parameters::count);

    for (std::uint32_t i = 0; i < parameters::count; ++i)
    {
        const auto& p = parameters::all[i];
        SCOPED_TRACE (p.id);
        clap_param_info info {};
        ASSERT_TRUE (params->get_info (&host.getPlugin(), i, &info));
        // The VST3 id is looked up by the parameter's displayed name, so both formats must use the
        // table's name as well as the same number.
        EXPECT_EQ (info.id, static_cast<clap_id> (vst3.parameterId (p.name)));
        EXPECT_STREQ (info.name, p.name);
        EXPECT_EQ (info.min_value, p.minimum);
        EXPECT_EQ (info.max_value, p.maximum);
        EXPECT_EQ (info.default_value, p.defaultValue);
        // The value read back has been through a float, hence the small tolerance, while the
        // limits and default in the info must match exactly.
        EXPECT_NEAR (*host.value (info.id), p.defaultValue, 1.0e-5);
        // Read-only and automatable are exact opposites here: a parameter that is only reported
        // must not be offered for automation.
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_READONLY) != 0, p.reportedOnly);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, ! p.reportedOnly);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_ENUM) != 0, p.kind == parameters::Kind::choice);
    }
    clap_param_info info {};
    // The count itself is the first index out of range, the one an off-by-one error would let
    // through.
    EXPECT_FALSE (params->get_info (&host.getPlugin(), parameters::count, &info));
    EXPECT_FALSE (host.value (12345).has_value());

    // A refused conversion becomes a text of its own, so conversions and refusals can both be
    // checked with a plain comparison. The number lambda does the same with an empty optional.
    const auto text = [&] (parameters::Index index, double value)
    {
        char buffer[CLAP_NAME_SIZE] {};
        return params->value_to_text (&host.getPlugin(), idOf (index), value, buffer, sizeof (buffer))
                   ? std::string (buffer)
                   : std::string ("(refused)");
    };
    const auto number = [&] (parameters::Index index, const char* words) -> std::optional<double>
    {
        double value = 0.0;
        if (params->text_to_value (&host.getPlugin(), idOf (index), words, &value))
            return value;
        return std::nullopt;
    };

    EXPECT_EQ (text (parameters::threshold, -20.0), "-20.0 dB");
    EXPECT_EQ (text (parameters::attack, 10.0), "10.0 ms");
    EXPECT_EQ (text (parameters::ratio, 4.0), "4.0");
    EXPECT_EQ (text (parameters::autoMakeUp, 1.0), "On");
    EXPECT_EQ (text (parameters::playStyle, 2.0), ModeChoices::playStyle[2]);
    // NaN has no meaningful text, so the conversion must report failure rather than write
    // something into the buffer.
    EXPECT_EQ (text (parameters::threshold, std::nan ("")), "(refused)");

    // Spaces around a number are accepted and a number outside the range is held to it, so "-100"
    // gives -60. The wrong unit, "nan", an empty text and a fraction between two choices are
    // refused outright, not rounded or replaced by a default.
    const struct
    {
        parameters::Index index;
        const char* words;
        std::optional<double> value;
    } texts[] = {
        { parameters::threshold, "-20.0 dB", -20.0 },
        { parameters::threshold, " -12.5 ", -12.5 },
        { parameters::threshold, "-100", -60.0 },
        { parameters::threshold, "loud", std::nullopt },
        { parameters::threshold, "-20 ms", std::nullopt },
        { parameters::threshold, "nan", std::nullopt },
        { parameters::threshold, "", std::nullopt },
        { parameters::autoMakeUp, "off", 0.0 },
        { parameters::autoMakeUp, "1", 1.0 },
        { parameters::playStyle, ModeChoices::playStyle[1], 1.0 },
        { parameters::playStyle, "0.5", std::nullopt },
    };
    for (const auto& c : texts)
        EXPECT_EQ (number (c.index, c.words), c.value) << parameters::all[c.index].id << " '" << c.words << "'";
}

TEST (HostClap, SoundsAsMoray3sVst3AtTheSameSettingsToTheBit)
{
    // Moray's own settings, not the defaults, in each of the two layouts.
    const std::pair<parameters::Index, double> settings[] = {
        { parameters::threshold, -31.0 }, { parameters::ratio, 6.5 },     { parameters::attack, 3.0 },
        { parameters::autoRelease, 0.0 }, { parameters::release, 180.0 }, { parameters::compMode, 2.0 },
    };
    // Stays unchanged as the reference: each format works in place on its own copies of it.
    const auto input = phrase();

    for (const bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono" : "stereo");
        const auto arrangement = mono ? Steinberg::Vst::SpeakerArr::kMono : Steinberg::Vst::SpeakerArr::kStereo;
        const auto channels = mono ? 1u : 2u;

        Vst3Module vst3Module (test_home::vst3Bundle());
        Vst3Processor vst3 (vst3Module, arrangement, arrangement, sampleRate, static_cast<int> (blockSize));
        ASSERT_TRUE (vst3.isReady());
        std::vector<Vst3Processor::Change> changes;
        std::vector<clap_event_param_value> events;
        for (const auto& [index, plain] : settings)
        {
            const auto id = static_cast<Steinberg::Vst::ParamID> (vst3.parameterId (parameters::all[index].name));
            const auto& p = parameters::all[index];
            // VST3 takes values normalized to 0..1 and CLAP takes them plain. With a range of -60
            // to 0, a threshold of -31 becomes 29 / 60, about 0.483. This mapping is linear, so a
            // parameter added to the settings must have a linear VST3 range, or the two sides get
            // different values.
            changes.emplace_back (id, (plain - p.minimum) / (p.maximum - p.minimum));
            events.push_back (ClapHost::valueEvent (idOf (index), plain));
        }

        ClapHost clap (module());
        // The layout must be chosen before activate(), which closes the choice.
        if (mono)
            ASSERT_TRUE (clap.extension<clap_plugin_audio_ports_config> (CLAP_EXT_AUDIO_PORTS_CONFIG)
                             ->select (&clap.getPlugin(), clap_layout::mono));
        ASSERT_TRUE (clap.activate (sampleRate, blockSize));

        std::vector<std::vector<float>> fromVst3 (channels, input), fromClap (channels, input);
        for (std::size_t start = 0; start < input.size(); start += blockSize)
        {
            std::vector<float*> a, b;
            std::vector<const float*> c;
            for (std::size_t ch = 0; ch < channels; ++ch)
            {
                a.push_back (fromVst3[ch].data() + start);
                b.push_back (fromClap[ch].data() + start);
                // The CLAP input points at the output's samples, so both formats process in place.
                c.push_back (b.back());
            }
            // The settings go in with the first block only. Later blocks pass an empty list, and
            // both plug-ins must hold the values by themselves.
            ASSERT_EQ (vst3.process (a, a, static_cast<int> (blockSize), start == 0 ? changes : decltype (changes) {}),
                       Steinberg::kResultOk);
            ASSERT_EQ (clap.process (c, b, blockSize, start == 0 ? events : decltype (events) {}),
                       CLAP_PROCESS_CONTINUE);
        }

        // Without this, two plug-ins that both passed the input through untouched would also count
        // as equal.
        EXPECT_NE (fromClap[0], input) << "Moray compresses";
        for (std::size_t ch = 0; ch < channels; ++ch)
            EXPECT_EQ (fromClap[ch], fromVst3[ch]) << "channel " << ch;
    }
}

// Two instances get the same signal and differ only in how one block is cut, so any difference in
// the output comes from where the change took effect.
TEST (HostClap, AValueTakesEffectAtItsSampleAndEventsOutOfOrderOrPastTheBlockStillDo)
{
    const auto input = phrase();
    // The change lands in block 12, at sample 6144 + 200 = 6344 of the phrase, when both instances
    // have been compressing for a while and hold equal internal state.
    const auto start = 12 * blockSize;
    constexpr std::uint32_t at = 200;
    const auto quieter = ClapHost::valueEvent (idOf (parameters::output), -12.0, at);

    // One block with the change at sample 200 sounds as two blocks split there.
    auto whole = input, split = input;
    auto one = activeHost(), two = activeHost();
    for (std::size_t s = 0; s < input.size(); s += blockSize)
    {
        // Outside the chosen block both instances get identical calls. The blocks after it are
        // compared too, so a difference in the state left behind would also show.
        if (s != start)
        {
            one->process ({ whole.data() + s }, { whole.data() + s }, blockSize);
            two->process ({ split.data() + s }, { split.data() + s }, blockSize);
            continue;
        }
        one->process ({ whole.data() + s }, { whole.data() + s }, blockSize, { quieter });
        // The same 512 frames as two calls, 200 and then 312. Event times count from the start of
        // their own call, so the change that was at 200 moves to 0 in the second one.
        two->process ({ split.data() + s }, { split.data() + s }, at);
        auto next = quieter;
        next.header.time = 0;
        two->process ({ split.data() + s + at }, { split.data() + s + at }, blockSize - at, { next });
    }
    EXPECT_EQ (whole, split);
    EXPECT_NE (whole[start + at - 1], input[start + at - 1] * 0.25f);

    // Listed out of order, or timed past the block: each still applies.
    auto host = activeHost();
    auto block = std::vector<float> (input.begin(), input.begin() + blockSize);
    // The event at 300 is listed before the one at 100, and 9000 lies far beyond the 512 frames.
    // The values read back afterwards show that none was dropped.
    host->process ({ block.data() }, { block.data() }, blockSize,
                   { ClapHost::valueEvent (idOf (parameters::ratio), 8.0, 300),
                     ClapHost::valueEvent (idOf (parameters::attack), 20.0, 100),
                     ClapHost::valueEvent (idOf (parameters::release), 500.0, 9000) });
    EXPECT_TRUE (holds (host->value (idOf (parameters::ratio)), 8.0));
    EXPECT_TRUE (holds (host->value (idOf (parameters::attack)), 20.0));
    EXPECT_TRUE (holds (host->value (idOf (parameters::release)), 500.0));
}

// Each case starts from a threshold of -33 and sends one odd event with a full block of audio. A
// threshold still at -33 means the event was ignored.
TEST (HostClap, HostileValuesAndEventsChangeNothingTheyShouldNot)
{
    auto host = activeHost();
    const auto threshold = idOf (parameters::threshold);
    // A peak of 4.0 is four times full scale, so the audio is as extreme as the events, and the
    // output must still be finite.
    auto block = phrase (4.0f);
    block.resize (blockSize);

    // Three events that name the right parameter and carry a valid value, each spoiled in one
    // field: a key that ties it to one note, a size that covers the header alone, and an event
    // space other than CLAP's own.
    auto perNote = ClapHost::valueEvent (threshold, -50.0);
    perNote.key = 60;
    auto shortEvent = ClapHost::valueEvent (threshold, -50.0);
    shortEvent.header.size = sizeof (clap_event_header);
    auto otherSpace = ClapHost::valueEvent (threshold, -50.0);
    otherSpace.header.space_id = 77;

    // Finite values outside the range are held to the nearest limit, -60 or 0. Values that are not
    // finite are dropped, since they have no nearest limit.
    const struct
    {
        const char* what;
        clap_event_param_value event;
        double thresholdAfter;
    } cases[] = {
        { "not a number", ClapHost::valueEvent (threshold, std::nan ("")), -33.0 },
        { "infinite", ClapHost::valueEvent (threshold, INFINITY), -33.0 },
        { "below the range", ClapHost::valueEvent (threshold, -1.0e9), -60.0 },
        { "above the range", ClapHost::valueEvent (threshold, 1.0e9), 0.0 },
        { "an id Moray does not have", ClapHost::valueEvent (4242, -50.0), -33.0 },
        { "Learn, which only the window starts", ClapHost::valueEvent (idOf (parameters::learn), 1.0), -33.0 },
        { "one note's value", perNote, -33.0 },
        { "an event shorter than its type", shortEvent, -33.0 },
        { "another event space", otherSpace, -33.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Set again before each case, so a threshold moved by one case cannot pass for the result
        // of the next. It differs from the default of -20 and from the -50 that the ignored events
        // carry.
        host->flush ({ ClapHost::valueEvent (threshold, -33.0) });
        auto samples = block;
        // Both channels, in and out, are the same memory, so the plug-in must cope with fully
        // aliased buffers as well.
        EXPECT_EQ (host->process ({ samples.data(), samples.data() }, { samples.data(), samples.data() }, blockSize,
                                  { c.event }),
                   CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE (holds (host->value (threshold), c.thresholdAfter));
        // Checked after each case, not just the one that addresses Learn, since no event here may
        // start it.
        EXPECT_TRUE (holds (host->value (idOf (parameters::learn)), 0.0));
        EXPECT_TRUE (std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); }));
    }

    // A block with no audio buffers, and one of no frames, go through.
    clap_process empty {};
    empty.frames_count = blockSize;
    const auto& plugin = host->getPlugin();
    // Called directly instead of through ClapHost::process(), so the thread has not been made the
    // audio thread for this call and the plug-in must answer with an error.
    EXPECT_EQ (plugin.process (&plugin, &empty), CLAP_PROCESS_ERROR) << "outside the host's audio thread";
    float silent[blockSize] {};
    // One output without any input, then a call of zero frames: both must be accepted as ordinary
    // blocks.
    EXPECT_EQ (host->process ({}, { silent }, blockSize), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (host->process ({ silent }, { silent }, 0), CLAP_PROCESS_CONTINUE);
}

// The real-time watch stands in for the C library, where the sanitizers
// stand themselves: it is there in the builds without them.
#if MORAY_WATCH_LIBC
TEST (HostClap, NoParameterPathAllocatesOnTheAudioThread)
{
    // Without working allocation hooks the count would stay at zero and the test would pass
    // without having checked anything.
    if (! ScopedRealtimeWatch::watchesAllocations())
        GTEST_SKIP() << "this build cannot watch allocations";

    auto host = activeHost();
    auto samples = phrase();
    std::vector<Sent> sent;
    // Room is taken in advance, so noting up to 256 sent events does not make the vector grow on
    // the audio thread.
    sent.reserve (256);

    // As a host runs it, on an audio thread of its own; each call of the
    // plug-in is watched, after a first one. A block that moves a parameter
    // takes JUCE's listener locks, so there only allocations count.
    std::optional<ScopedRealtimeWatch> watch;
    // Set by the loop before each block and captured by reference in the callback, so each watch
    // starts with the mode that suits its block.
    auto watching = ScopedRealtimeWatch::Watching::everything;
    std::size_t violations = 0;
    std::string seen;
    std::thread (
        [&]
        {
            // Runs before aroundPluginProcess is set, so whatever the very first call does is not
            // counted.
            host->process ({ samples.data(), samples.data() }, { samples.data(), samples.data() }, blockSize);
            host->aroundPluginProcess = [&] (bool entering)
            {
                if (entering)
                    return (void) watch.emplace (watching);
                // The watch must stop before its report is read, because building that text
                // allocates and would be counted as a violation.
                watch->stop();
                violations += watch->violations();
                if (watch->violations() > 0)
                    seen += watch->report() + " ";
                watch.reset();
            };

            for (std::size_t s = blockSize; s < samples.size(); s += blockSize)
            {
                // The index of the block. Blocks 1, 4, 7 and so on move parameters and the others
                // have no events, so both kinds of block are watched in one run. The event list is
                // built outside the watched call, where it may allocate.
                const auto n = static_cast<double> (s / blockSize);
                std::vector<clap_event_param_value> events;
                if (static_cast<int> (n) % 3 == 1)
                    events = { ClapHost::valueEvent (idOf (parameters::threshold), -40.0 + n, 17),
                               ClapHost::valueEvent (idOf (parameters::playStyle), std::fmod (n, 3.0), 300) };
                watching = events.empty() ? ScopedRealtimeWatch::Watching::everything
                                          : ScopedRealtimeWatch::Watching::allocations;
                host->process ({ samples.data() + s, samples.data() + s }, { samples.data() + s, samples.data() + s },
                               blockSize, events, &sent);
            }
        })
        .join();
    // The thread has been joined by now, so the count and text it wrote can be read without a
    // lock.
    EXPECT_EQ (violations, 0u) << seen;
}
#endif

// One saved state serves twice: loaded into new instances it must give the same bytes back, and
// damaged copies of it must leave the first instance as it was.
TEST (HostClap, TheStateRoundTripsInPiecesAndADamagedOneChangesNothing)
{
    auto host = activeHost();
    host->flush ({ ClapHost::valueEvent (idOf (parameters::threshold), -41.5),
                   ClapHost::valueEvent (idOf (parameters::compMode), 0.0) });
    const auto saved = host->save();
    ASSERT_TRUE (saved.has_value());
    // A check on the state itself, so the round trips below are known to carry a value that
    // differs from the default.
    EXPECT_TRUE (documentOf (*saved).contains ("id=threshold value=-41.5"));

    // How much the stream hands over per read: a single byte, a size that does not line up with
    // multiples of four or eight, and up to a megabyte at once. A loader that expects one read to
    // deliver the whole state fails on the first two.
    for (const std::size_t piece : { std::size_t { 1 }, std::size_t { 7 }, std::size_t { 1 } << 20 })
    {
        SCOPED_TRACE (piece);
        ClapHost other (module());
        ASSERT_TRUE (other.load (*saved, piece));
        EXPECT_TRUE (holds (other.value (idOf (parameters::threshold)), -41.5));
        EXPECT_TRUE (holds (other.value (idOf (parameters::compMode)), 0.0));
        // Compares the saved bytes, not just the values, so loading and saving again must not
        // alter the state in any way.
        EXPECT_EQ (other.save(), saved);
    }

    // Works on a copy, so each kind of damage starts from the intact state and the reference stays
    // whole.
    const auto changed = [&] (auto&& change)
    {
        juce::MemoryBlock block (*saved);
        change (block);
        return block;
    };
    // JUCE's binary form starts with eight bytes of marker and length, so byte 40 falls within the
    // XML text, while the ten plain letters lack the marker altogether. The zeros, 2097152 of
    // them, test a large input without any structure.
    const struct
    {
        const char* what;
        juce::MemoryBlock state;
    } damaged[] = {
        { "nothing", {} },
        { "cut in half", changed ([] (juce::MemoryBlock& b) { b.setSize (b.getSize() / 2); }) },
        { "a byte turned", changed ([] (juce::MemoryBlock& b) { b[40] = static_cast<char> (0xff); }) },
        { "another plug-in's document", changed ([] (juce::MemoryBlock& b) { b.replaceAll ("Parameters", 10); }) },
        { "two megabytes of zeros", juce::MemoryBlock (2 << 20, true) },
    };
    for (const auto& c : damaged)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (host->load (c.state));
        // The refused load must leave no partial change: the instance still saves the same bytes
        // as before any damage was tried.
        EXPECT_EQ (host->save(), saved);
    }
}

// The state travels as a relay, each format loading what the one before it saved. Each comparison
// is with the golden document rather than the previous step, so a value lost anywhere shows at the
// step that lost it.
TEST (HostClap, TheStateMovesBetweenClapVst3AndLv2WithEveryValueAndTheLearnTake)
{
    const auto learned = golden ("learned.state");
    const auto expected = documentOf (learned);
    // Also keeps the comparisons meaningful: had the golden file been unreadable, the expected
    // text would be "(damaged)" and other unreadable states would match it.
    ASSERT_TRUE (expected.contains ("ANALYZER_STATE")) << "the golden state holds a take";

    // A host restores a project before it activates the plug-in.
    ClapHost clap (module());
    ASSERT_TRUE (clap.load (learned));
    ASSERT_TRUE (clap.activate (sampleRate, blockSize));
    float silent[blockSize] {};
    // One silent block runs before the save, so the state is taken from an instance that has
    // processed audio since the restore.
    clap.process ({ silent }, { silent }, blockSize);
    const auto fromClap = clap.save();
    ASSERT_TRUE (fromClap.has_value());
    EXPECT_EQ (documentOf (*fromClap), expected);

    Vst3Module vst3Module (test_home::vst3Bundle());
    Vst3Processor vst3 (vst3Module, Steinberg::Vst::SpeakerArr::kStereo, Steinberg::Vst::SpeakerArr::kStereo,
                        sampleRate, static_cast<int> (blockSize));
    ASSERT_EQ (vst3.restore (*fromClap), Steinberg::kResultOk);
    const auto fromVst3 = vst3.state();
    EXPECT_EQ (documentOf (fromVst3), expected);

    ClapHost fromVst3InClap (module());
    ASSERT_TRUE (fromVst3InClap.load (fromVst3));
    // What the VST3 saved, through the CLAP, and on through the LV2.
    auto handedOn = *fromVst3InClap.save();

#if MORAY_TEST_LV2_HOSTING
    Lv2Host lv2Host (test_home::lv2Bundle());
    auto lv2 = lv2Host.instantiate ({});
    ASSERT_TRUE (lv2->isReady());
    // Here 0 means success, unlike the boolean that the CLAP host's load() returns.
    ASSERT_EQ (lv2->restoreBlock (handedOn), 0);
    // Replaces the block with what the LV2 saved, decoded from its base64 text. In a build without
    // LV2 hosting the block still holds the CLAP's own state, so the last step works either way.
    ASSERT_TRUE (handedOn.fromBase64Encoding (lv2->save().at (lv2_state::stateKey).toString()));
    EXPECT_EQ (documentOf (handedOn), expected);
#endif

    ClapHost back (module());
    ASSERT_TRUE (back.load (handedOn));
    EXPECT_EQ (documentOf (*back.save()), expected);
}

// Follows one change through both directions: the host sets the play style, which must not echo,
// and the settings that Moray derives from it must come out as its own events.
TEST (HostClap, MoraysOwnChangesReachTheHostAsGesturesAndTheHostsAreNotSentBack)
{
    auto host = activeHost ({ .gui = false });
    ASSERT_TRUE (host->load (golden ("learned.state")));
    auto samples = phrase();
    std::vector<Sent> sent;
    // A first block without events, whose output is collected too: the restored values must not be
    // sent to the host as if they were changes.
    host->process ({ samples.data() }, { samples.data() }, blockSize, {}, &sent);
    host->process ({ samples.data() }, { samples.data() }, blockSize,
                   { ClapHost::valueEvent (idOf (parameters::playStyle), 2.0) }, &sent);
    EXPECT_TRUE (sent.empty()) << "the host's own value is not sent back";

    // With a take held, a new play style re-derives the four settings on
    // Moray's message thread, which asks the host for a flush.
    for (int i = 0; i < 200 && host->flushRequests == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_GT (host->flushRequests.load(), 0);
    // The pending changes leave the plug-in with a process call, as its output events.
    host->process ({ samples.data() }, { samples.data() }, blockSize, {}, &sent);

    for (const auto index : { parameters::threshold, parameters::ratio, parameters::attack, parameters::release })
    {
        SCOPED_TRACE (parameters::all[index].id);
        std::vector<std::uint16_t> types;
        std::optional<double> value;
        // The list mixes the events of several parameters, so each one's are picked out in the
        // order sent.
        for (const auto& s : sent)
            if (s.id == idOf (index))
            {
                types.push_back (s.type);
                if (s.type == CLAP_EVENT_PARAM_VALUE)
                    value = s.value;
            }
        // An exact match of the whole sequence: one begin, one value, one end. A repeated value or
        // a gesture left open fails.
        EXPECT_EQ (types, (std::vector<std::uint16_t> { CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                                        CLAP_EVENT_PARAM_GESTURE_END }));
        EXPECT_EQ (value, host->value (idOf (index)));
    }

    sent.clear();
    host->process ({ samples.data() }, { samples.data() }, blockSize, {}, &sent);
    EXPECT_TRUE (sent.empty()) << "each change is sent once";
}

// Plays the host's part in preset discovery: collect what the provider declares, let it go, then
// load each preset by the key it gave.
TEST (HostClap, PresetsAreDiscoveredInThePluginAndLoadedByTheirKey)
{
    const auto* factory = module().factory<clap_preset_discovery_factory> (CLAP_PRESET_DISCOVERY_FACTORY_ID);
    ASSERT_NE (factory, nullptr);
    ASSERT_EQ (factory->count (factory), 1u);

    // The callbacks are plain C function pointers and cannot capture, so they reach this through a
    // void pointer. It must outlive the provider. Names and keys are copied into strings and stay
    // valid after destroy(); a location is copied with its pointers, so only its kind is used, and
    // before then.
    struct Found
    {
        std::vector<clap_preset_discovery_location> locations;
        std::vector<std::pair<std::string, std::string>> presets;
        std::vector<std::string> pluginIds;
    } found;

    const clap_preset_discovery_indexer indexer {
        CLAP_VERSION_INIT,
        "Moray's test host",
        "",
        "",
        "",
        &found,
        [] (const clap_preset_discovery_indexer*, const clap_preset_discovery_filetype*) { return true; },
        [] (const clap_preset_discovery_indexer* i, const clap_preset_discovery_location* location)
        {
            static_cast<Found*> (i->indexer_data)->locations.push_back (*location);
            return true;
        },
        [] (const clap_preset_discovery_indexer*, const clap_preset_discovery_soundpack*) { return true; },
        [] (const clap_preset_discovery_indexer*, const char*) -> const void* { return nullptr; },
    };
    const auto* provider = factory->create (factory, &indexer, factory->get_descriptor (factory, 0)->id);
    ASSERT_NE (provider, nullptr);
    // The provider declares its locations to the indexer during init(), so they can be checked
    // only after it.
    ASSERT_TRUE (provider->init (provider));
    ASSERT_EQ (found.locations.size(), 1u);
    EXPECT_EQ (found.locations[0].kind, static_cast<std::uint32_t> (CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN));

    // Zeroed, with just two callbacks filled in. The others stay null, so the test relies on the
    // provider calling no more than these two for its presets.
    clap_preset_discovery_metadata_receiver receiver {};
    receiver.receiver_data = &found;
    receiver.begin_preset = [] (const clap_preset_discovery_metadata_receiver* r, const char* name, const char* key)
    {
        static_cast<Found*> (r->receiver_data)->presets.emplace_back (name, key);
        return true;
    };
    receiver.add_plugin_id = [] (const clap_preset_discovery_metadata_receiver* r, const clap_universal_plugin_id* id)
    { static_cast<Found*> (r->receiver_data)->pluginIds.push_back (std::string (id->abi) + ":" + id->id); };
    // Presets inside the plug-in have no path, so the location is null. A file location is
    // refused, since the provider declared none.
    ASSERT_TRUE (provider->get_metadata (provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &receiver));
    EXPECT_FALSE (provider->get_metadata (provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp", &receiver));
    provider->destroy (provider);

    ASSERT_EQ (found.presets.size(), factoryPresets().size());
    // One id per preset, each written as the plug-in standard and the id joined by a colon, so a
    // preset without an id makes the lists differ.
    EXPECT_EQ (found.pluginIds, std::vector<std::string> (factoryPresets().size(), "clap:com.coveaudio.moray"));

    auto host = activeHost();
    const auto* load = host->extension<clap_plugin_preset_load> (CLAP_EXT_PRESET_LOAD);
    // Presets are matched by position, so the provider must announce them in the order of
    // factoryPresets().
    for (std::size_t i = 0; i < found.presets.size(); ++i)
    {
        const auto& preset = factoryPresets()[i];
        const auto& [name, key] = found.presets[i];
        SCOPED_TRACE (name);
        EXPECT_EQ (name, preset.name);
        ASSERT_TRUE (
            load->from_location (&host->getPlugin(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key.c_str()));
        // The host is told which key was loaded, which lets it show the right preset as current.
        EXPECT_EQ (host->presetsLoaded.back(), key);
        EXPECT_TRUE (holds (host->value (idOf (parameters::threshold)), static_cast<double> (preset.threshold)));
        EXPECT_TRUE (holds (host->value (idOf (parameters::ratio)), static_cast<double> (preset.ratio)));
        EXPECT_TRUE (holds (host->value (idOf (parameters::attack)), static_cast<double> (preset.attack)));
    }
    // At least one rescan per loaded preset. Without it a host would go on showing the old values.
    EXPECT_GE (host->rescans.load(), static_cast<int> (found.presets.size()));

    EXPECT_FALSE (load->from_location (&host->getPlugin(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "no-such"));
    EXPECT_FALSE (load->from_location (&host->getPlugin(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/etc/passwd", "x"));
    // Both refusals are reported to the host with the key that was asked for, in the order of the
    // calls.
    EXPECT_EQ (host->presetErrors, (std::vector<std::string> { "no-such", "x" }));
}

// The instance is created on the test's thread, and each call is then made from another one that
// the host has not named as its main thread.
TEST (HostClap, CallsFromAThreadTheHostDoesNotNameForThemAreRefused)
{
    ClapHost host (module());
    const auto& plugin = host.getPlugin();
    const auto* gui = host.extension<clap_plugin_gui> (CLAP_EXT_GUI);
    const auto* config = host.extension<clap_plugin_audio_ports_config> (CLAP_EXT_AUDIO_PORTS_CONFIG);

    std::thread (
        [&]
        {
            EXPECT_FALSE (plugin.activate (&plugin, sampleRate, 1, blockSize));
            EXPECT_FALSE (gui->create (&plugin, CLAP_WINDOW_API_X11, false));
            EXPECT_FALSE (config->select (&plugin, clap_layout::mono));
            EXPECT_FALSE (host.save().has_value());
            EXPECT_FALSE (host.load (golden ("learned.state")));
        })
        .join();

    // The default is -20 and learned.state holds -15.5, so the value shows that the refused load
    // changed nothing.
    EXPECT_TRUE (holds (host.value (idOf (parameters::threshold)), -20.0)) << "the state stayed";
    // The same call succeeds from the right thread, so the refused activation has not left the
    // instance half active.
    EXPECT_TRUE (host.activate (sampleRate, blockSize));
}

// Runs the window's whole life, from create to destroy, once for each kind of run loop a host may
// offer, with a new instance each time.
TEST (HostClap, TheWindowRunsOnTheHostsLoopAndHandsItBackWhenItCloses)
{
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);

    const struct
    {
        const char* what;
        ClapHost::Options options;
    } hosts[] = {
        { "descriptors watched", {} },
        { "timers only", { .fds = false } },
        { "no run loop at all", { .fds = false, .timers = false } },
    };

    for (const auto& h : hosts)
    {
        SCOPED_TRACE (h.what);
        auto host = activeHost (h.options);
        ASSERT_TRUE (host->load (golden ("learned.state")));
        const auto* gui = host->extension<clap_plugin_gui> (CLAP_EXT_GUI);
        const auto& plugin = host->getPlugin();

        EXPECT_FALSE (gui->is_api_supported (&plugin, CLAP_WINDOW_API_X11, true));
        EXPECT_FALSE (gui->create (&plugin, CLAP_WINDOW_API_WAYLAND, false));
        ASSERT_TRUE (gui->create (&plugin, CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE (gui->create (&plugin, CLAP_WINDOW_API_X11, false)) << "one window at a time";
        // Descriptors are preferred when the host can watch them, and then no timer is registered.
        // One timer takes their place when only timers are offered, and with neither nothing is
        // registered.
        EXPECT_EQ (! host->registeredFds().empty(), h.options.fds);
        EXPECT_EQ (host->timerCount(), h.options.fds || ! h.options.timers ? 0u : 1u);

        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->set_scale (&plugin, 1.0));
        ASSERT_TRUE (gui->get_size (&plugin, &width, &height));
        EXPECT_GT (width, 300u);
        EXPECT_GT (height, 200u);
        // Filled with true beforehand, so the plug-in must clear the resize flags itself to
        // describe a window of fixed size.
        clap_gui_resize_hints hints { true, true, true, 1, 1 };
        ASSERT_TRUE (gui->get_resize_hints (&plugin, &hints));
        EXPECT_FALSE (gui->can_resize (&plugin));
        EXPECT_FALSE (hints.can_resize_horizontally || hints.can_resize_vertically);

        // The parent has the size the plug-in reported, so the captured image can be compared with
        // that size directly.
        const auto parent = createHostWindow (display, static_cast<int> (width), static_cast<int> (height));
        const clap_window window { CLAP_WINDOW_API_X11, { .x11 = parent } };
        ASSERT_TRUE (gui->set_parent (&plugin, &window));
        ASSERT_TRUE (gui->show (&plugin));

        juce::Image shown;
        // The window appears only while the host's loop turns, so this pumps and tries again, up
        // to 100 times, until there is an image.
        for (int i = 0; i < 100 && ! shown.isValid(); ++i)
        {
            host->pump (20);
            shown = captureEmbeddedWindow (display, parent);
        }
        ASSERT_TRUE (shown.isValid());
        EXPECT_EQ (shown.getWidth(), static_cast<int> (width));
        EXPECT_EQ (shown.getHeight(), static_cast<int> (height));

        // The plug-in's window goes before its parent does. Its descriptors and timer must be gone
        // at once, or the host would keep calling into a closed window.
        gui->destroy (&plugin);
        EXPECT_TRUE (host->registeredFds().empty());
        EXPECT_EQ (host->timerCount(), 0u);
        XDestroyWindow (display, parent);

        // With the window gone and no loop pumped, Moray's own thread serves
        // a mode's re-derivation at once.
        const auto before = host->flushRequests.load();
        // A new host was loaded with learned.state, which holds a take with play style 0, so these
        // changes make the settings be derived again. The wait below does not pump, so a request
        // can come only from Moray's own thread.
        host->flush ({ ClapHost::valueEvent (idOf (parameters::playStyle), 1.0) });
        host->flush ({ ClapHost::valueEvent (idOf (parameters::playStyle), 2.0) });
        for (int i = 0; i < 200 && host->flushRequests == before; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_GT (host->flushRequests.load(), before);
    }
    XCloseDisplay (display);
}
