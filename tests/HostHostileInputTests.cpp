// The built Moray.vst3 given what a broken or hostile host hands over, through
// the bare VST3 interfaces: damaged saved states, parameter values outside
// 0..1 or not numbers at all, indices past every list, odd bus arrangements
// and processing set-ups. Each is refused or clamped; none changes what it
// should not, and the plug-in goes on processing.

#include "support/ExpectedWarnings.h"
#include "support/HostFixture.h"
#include "support/Vst3Module.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using namespace Steinberg;

// Feeds bad input to real plug-in instances and then checks that they still process audio. Every
// test opens the module, builds one or more Instances on it, offers the bad input, and calls run()
// again. State tests read settings back with storedValue(), and the trailer helpers locate and
// overwrite the size field in a saved block. Instances are set up with this rate and block length,
// so run() must keep to the same length. The module is declared before the instances in each test
// and so outlives them.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr auto trailerName = "JUCEPrivateData";

/** A threshold in dB as the normalised value a host sends (-60 to 0 dB). */
constexpr double thresholdAt (double dB)
{
    // Nothing is clamped here. -45 dB gives 15 / 60 = 0.25, and -33.3 dB gives 26.7 / 60 = 0.445.
    return (dB + 60.0) / 60.0;
}

/** A stereo instance with its parameter identifiers by title. */
struct Instance
{
    // The constructor cannot report a failed load, so the tests check plugin.isReady() themselves
    // before relying on the instance.
    explicit Instance (const Vst3Module& module)
        : plugin (module, Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, sampleRate, blockSize)
    {
    }

    Vst::ParamID id (const char* title) const
    {
        // A title that is not found comes back negative. EXPECT is used because ASSERT cannot
        // return from a function with a result, so the test is marked failed but goes on with the
        // negative number cast to an unsigned identifier.
        const auto found = plugin.parameterId (title);
        EXPECT_GE (found, 0) << title;
        return static_cast<Vst::ParamID> (found);
    }

    /** One block of a sine through the plug-in, with these changes; the output. */
    std::vector<float> run (const std::vector<Vst3Processor::Change>& changes = {})
    {
        // The outputs start at 0.25 rather than silence, so a block the plug-in never wrote can be
        // told from one it did. The sine restarts at phase zero on each call, which makes the
        // input identical from block to block and lets outputs of separate instances be compared
        // exactly.
        std::vector<float> left (blockSize), right (blockSize), outLeft (blockSize, 0.25f), outRight (blockSize, 0.25f);
        for (int i = 0; i < blockSize; ++i)
            left[static_cast<size_t> (i)] = right[static_cast<size_t> (i)] =
                0.7f * std::sin (0.03f * static_cast<float> (i));
        // The answer is kept in a member because the return value carries the samples. It
        // describes the latest block only, so read it before calling run() again.
        result =
            plugin.process ({ left.data(), right.data() }, { outLeft.data(), outRight.data() }, blockSize, changes);
        // Left comes first, then right: samples 0 to 255 are the left channel and 256 to 511 the
        // right.
        outLeft.insert (outLeft.end(), outRight.begin(), outRight.end());
        return outLeft;
    }

    Vst3Processor plugin;
    tresult result = kResultFalse;
};

/** A parameter's stored value in a component state, as the plug-in wrote
    it, to a tenth; NaN if there is none.
*/
double storedValue (const juce::MemoryBlock& state, const juce::String& id)
{
    // The result is null when the bytes are not in JUCE's binary XML form, and the function then
    // falls through to NaN. Rounding to a tenth removes small conversion errors, so a stored
    // -33.3000011 becomes -333 / 10 and equals the literal -33.3.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    if (xml != nullptr)
        for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return std::round (param->getDoubleAttribute ("value") * 10.0) / 10.0;
    // NaN equals nothing, itself included, so an EXPECT_EQ on a missing parameter fails instead of
    // passing by chance.
    return std::numeric_limits<double>::quiet_NaN();
}

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}

/** The offset of the trailer's 8-byte size field in a state JUCE's wrapper wrote. */
size_t trailerSizeField (const juce::MemoryBlock& state)
{
    // The name is counted without a terminating zero: 15 characters and 8 size bytes put the field
    // 23 bytes before the end, at 977 in a state of 1000 bytes. A state shorter than 23 bytes
    // would wrap round to a huge offset.
    return state.getSize() - std::strlen (trailerName) - sizeof (juce::uint64);
}

void writeSizeField (juce::MemoryBlock& state, size_t offset, juce::uint64 value)
{
    // The field is little-endian on every machine. The copy overwrites the bytes in place, so the
    // state keeps its length and only the claimed size changes.
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (value);
    state.copyFrom (&littleEndian, offset, sizeof (littleEndian));
}
} // namespace

TEST (HostileHost, ADamagedStateTrailerIsRefusedAndTheStateKept)
{
    Vst3Module module (hosted::bundle());
    ASSERT_TRUE (module.isOpen()) << module.error();
    Instance source (module);
    ASSERT_TRUE (source.plugin.isReady());

    // A project saved with threshold -33.3 dB and bypass on.
    const auto threshold = source.id ("Threshold");
    // The wrapper's bypass is kept in the private data, not in the XML document, so the test needs
    // both settings to see which half of a state was loaded.
    const auto bypass = static_cast<Vst::ParamID> (source.plugin.bypassParameterId());
    source.run ({ { threshold, thresholdAt (-33.3) }, { bypass, 1.0 } });
    const auto saved = source.plugin.state();
    ASSERT_EQ (storedValue (saved, "threshold"), -33.3);
    // From here back, the layout is the document, then privateSize bytes of private data, then
    // this field and the name. The private data therefore starts at sizeField - privateSize, and a
    // wrong size moves that start.
    const auto sizeField = trailerSizeField (saved);
    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, static_cast<const char*> (saved.getData()) + sizeField, sizeof (privateSize));
    privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

    const struct
    {
        // The name is more than a label: the loop below picks the expected outcome by whether it
        // starts with "private data", so renaming a case can change what is checked.
        const char* name;
        // The lambdas hold sizeField and privateSize by reference. With a field at 977, claiming
        // 978 bytes would start the private data at -1, and claiming 973 leaves only 4 bytes in
        // front of it. Cutting the first sizeField bytes leaves 23, whose size field still claims
        // data that is gone.
        std::function<void (juce::MemoryBlock&)> damage;
    } cases[] = {
        { "size with the top bit set", [&] (auto& s) { writeSizeField (s, sizeField, 0x8000000000000064ull); } },
        { "size of all ones", [&] (auto& s) { writeSizeField (s, sizeField, ~juce::uint64 {}); } },
        { "size one byte past the block", [&] (auto& s) { writeSizeField (s, sizeField, sizeField + 1); } },
        { "size leaving no room for the zero word", [&] (auto& s) { writeSizeField (s, sizeField, sizeField - 4); } },
        { "size reaching into the document", [&] (auto& s) { writeSizeField (s, sizeField, privateSize + 8); } },
        { "size far into the document", [&] (auto& s) { writeSizeField (s, sizeField, privateSize + 200); } },
        { "size short of the private data", [&] (auto& s) { writeSizeField (s, sizeField, privateSize - 8); } },
        { "size word and name alone", [&] (auto& s) { s.removeSection (0, sizeField); } },
        { "private data that is not the wrapper's", [&] (auto& s)
          { std::memset (static_cast<char*> (s.getData()) + sizeField - privateSize, 0xff, privateSize); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instance target (module);
        ASSERT_TRUE (target.plugin.isReady());
        // -45 dB differs from the saved -33.3 dB, so the threshold read back tells whether the
        // damaged state was loaded or the old one kept.
        target.run ({ { threshold, thresholdAt (-45.0) }, { bypass, 1.0 } });
        const auto before = target.plugin.state();

        // Damage is done to a copy, because later cases and the final restore need the saved block
        // whole.
        auto damaged = saved;
        c.damage (damaged);
        const auto answer = target.plugin.restore (damaged);

        if (juce::String (c.name).startsWith ("private data"))
        {
            // The sizes hold: the document loads, the unknown private data is left alone.
            EXPECT_EQ (answer, kResultTrue);
            EXPECT_EQ (storedValue (target.plugin.state(), "threshold"), -33.3);
            EXPECT_GT (target.plugin.value (bypass), 0.5) << "the bypass the instance had stays";
        }
        else
        {
            EXPECT_EQ (answer, kResultFalse);
            EXPECT_EQ (target.plugin.state(), before) << "the state the instance had stays";
        }
        EXPECT_TRUE (allFinite (target.run()));
        EXPECT_EQ (target.result, kResultOk);
    }

    // The undamaged state restores everything, the wrapper's bypass included.
    Instance target (module);
    // This instance was sent no changes beforehand, so the threshold and bypass checked next are
    // not left over from an earlier block.
    EXPECT_EQ (target.plugin.restore (saved), kResultTrue);
    EXPECT_EQ (storedValue (target.plugin.state(), "threshold"), -33.3);
    EXPECT_GT (target.plugin.value (bypass), 0.5);
}

TEST (HostileHost, ParameterValuesOutsideTheRangeClampAndNonNumbersChangeNothing)
{
    Vst3Module module (hosted::bundle());
    ASSERT_TRUE (module.isOpen()) << module.error();
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    const struct
    {
        // Clamping happens on the normalised value: -1.0 becomes 0, which is -60 dB and mode 0,
        // and 2.0 becomes 1, which is 0 dB and mode 2. Infinities count as non-numbers and are
        // ignored, not clamped. For 2.0 and 1.0e30 the mode is 2 before and after, so the
        // threshold's move from -45 is what shows the clamp.
        double value;
        double threshold; ///< stored afterwards; the instance starts at -45.0
        double compMode;  ///< starts at HARD (2)
    } cases[] = {
        { nan, -45.0, 2.0 },  { inf, -45.0, 2.0 }, { -inf, -45.0, 2.0 },
        { -1.0, -60.0, 0.0 }, { 2.0, 0.0, 2.0 },   { 1.0e30, 0.0, 2.0 },
    };

    for (const auto& c : cases)
    {
        // A host can send a value to the controller or along with a block. Both routes must end in
        // the same stored state, each starting from a fresh instance.
        for (const bool throughTheController : { false, true })
        {
            SCOPED_TRACE (juce::String (c.value)
                          + (throughTheController ? " through setParamNormalized" : " with a block"));
            Instance target (module);
            ASSERT_TRUE (target.plugin.isReady());
            const auto threshold = target.id ("Threshold");
            const auto compMode = target.id ("Comp Mode");
            target.run ({ { threshold, thresholdAt (-45.0) }, { compMode, 1.0 } });

            if (throughTheController)
            {
                target.plugin.getController().setParamNormalized (threshold, c.value);
                target.plugin.getController().setParamNormalized (compMode, c.value);
                // This is read before another block runs, so the controller itself must already
                // hold a value within 0..1.
                const auto shown = target.plugin.value (threshold);
                EXPECT_TRUE (std::isfinite (shown) && shown >= 0.0 && shown <= 1.0) << shown;
            }
            else
            {
                target.run ({ { threshold, c.value }, { compMode, c.value } });
            }

            // A further block without changes shows that the bad value left nothing behind that
            // spoils later output.
            const auto output = target.run();
            EXPECT_TRUE (allFinite (output));
            const auto state = target.plugin.state();
            EXPECT_EQ (storedValue (state, "threshold"), c.threshold);
            EXPECT_EQ (storedValue (state, "compMode"), c.compMode);

            // What a host shows for such a value is text, whatever the value.
            Vst::String128 text {};
            // Neither the answer nor the text is compared; the calls only have to return for NaN,
            // infinities and huge values.
            target.plugin.getController().getParamStringByValue (compMode, c.value, text);
            target.plugin.getController().getParamStringByValue (threshold, c.value, text);
        }
    }
}

TEST (HostileHost, IndicesPastEveryListAreRefused)
{
    Vst3Module module (hosted::bundle());
    ASSERT_TRUE (module.isOpen()) << module.error();
    Instance target (module);
    ASSERT_TRUE (target.plugin.isReady());

    FUnknownPtr<Vst::IUnitInfo> units (&target.plugin.getController());
    ASSERT_TRUE (units);

    // JUCE's wrapper reports these as host errors on stderr; they are the point here.
    ExpectedWarnings hostErrors ({ "JUCE Assertion failure" });
    Vst::UnitInfo unit {};
    Vst::ProgramListInfo list {};
    Vst::String128 name {};
    Vst::ParameterInfo info {};

    // Index 1 is already past the end for units and program lists, which have a single entry each.
    // The two extremes catch arithmetic on the index that would overflow.
    for (const int index : { -1, 1, 1000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE (index);
        EXPECT_NE (units->getUnitInfo (index, unit), kResultTrue);
        EXPECT_NE (units->getProgramListInfo (index, list), kResultTrue);
        // Index 1 is a real parameter, so non-negative indices are raised to at least 100: 1
        // becomes 100, 1000 stays, and negatives pass unchanged.
        EXPECT_NE (target.plugin.getController().getParameterInfo (index < 0 ? index : juce::jmax (index, 100), info),
                   kResultTrue);
    }

    // The one valid list supplies the identifier used below, so those calls are refused for their
    // program index and not for an unknown list.
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultTrue);
    for (const int program : { -1, 1, 1000 })
        EXPECT_NE (units->getProgramName (list.id, program, name), kResultTrue) << program;
    EXPECT_NE (units->getProgramName (list.id + 1, 0, name), kResultTrue);
    // There is no stream to read from, so the program index has to be refused before the data is
    // touched.
    EXPECT_NE (units->setUnitProgramData (list.id, 1000, nullptr), kResultTrue);
    EXPECT_NE (target.plugin.getController().setParamNormalized (0xdeadbeef, 0.5), kResultTrue);
    hostErrors.finish();

    // The controller refuses this identifier, but in a block it must merely be ignored: the block
    // still succeeds.
    EXPECT_TRUE (allFinite (target.run ({ { 0xdeadbeef, 0.5 } })));
    EXPECT_EQ (target.result, kResultOk);
}

TEST (HostileHost, OddBusArrangementsAreRefusedAndTheAgreedOneStillWorks)
{
    Vst3Module module (hosted::bundle());
    ASSERT_TRUE (module.isOpen()) << module.error();
    Instance target (module);
    ASSERT_TRUE (target.plugin.isReady());
    auto& component = target.plugin.getComponent();
    auto& processor = target.plugin.getProcessor();

    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    Vst::SpeakerArrangement many[] = { Vst::SpeakerArr::k71Cine, Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono };
    Vst::SpeakerArrangement empty = Vst::SpeakerArr::kEmpty;
    Vst::SpeakerArrangement unknownBits = ~Vst::SpeakerArrangement {};

    // VST3 lets bus arrangements change only while the component is inactive, so without this a
    // refusal could be for the wrong reason.
    ASSERT_EQ (component.setActive (false), kResultOk);
    const struct
    {
        const char* name;
        // The counts say how many entries may be read: the first case uses only the 7.1 entry of
        // many. Null lists with a count of 1 must be refused without being read.
        Vst::SpeakerArrangement* in;
        int32 numIns;
        Vst::SpeakerArrangement* out;
        int32 numOuts;
    } cases[] = {
        { "7.1 in", many, 1, &stereo, 1 },
        { "three buses each way", many, 3, many, 3 },
        { "no buses", nullptr, 0, nullptr, 0 },
        { "empty arrangements", &empty, 1, &empty, 1 },
        { "every speaker bit", &unknownBits, 1, &unknownBits, 1 },
        { "negative counts", &stereo, -1, &stereo, -5 },
        { "counts with no lists", nullptr, 1, nullptr, 1 },
    };

    // All the cases go to one instance in turn, so the valid arrangement afterwards also shows
    // that none of the refusals left it half changed.
    for (const auto& c : cases)
        EXPECT_NE (processor.setBusArrangements (c.in, c.numIns, c.out, c.numOuts), kResultTrue) << c.name;

    ASSERT_EQ (processor.setBusArrangements (&stereo, 1, &stereo, 1), kResultTrue);
    ASSERT_EQ (component.setActive (true), kResultOk);
    const auto output = target.run();
    EXPECT_EQ (target.result, kResultOk);
    EXPECT_TRUE (allFinite (output));
    // Sample 0 of the sine is zero, so a later one is used. At sample 10 the input is 0.7 *
    // sin(0.3), about 0.207, which is clear of the 0.25 the buffer was filled with.
    EXPECT_NE (output[10], 0.25f) << "the plug-in writes its outputs";
}

TEST (HostileHost, AbsurdProcessingSetUpsAreRefusedAndTheLastGoodOneKept)
{
    Vst3Module module (hosted::bundle());
    ASSERT_TRUE (module.isOpen()) << module.error();

    /** A block, then the set-up offered between deactivating and activating
        again, then the block again: the answer and the second output.
    */
    const auto afterSetUp = [&module] (double rate, int32 maxBlock)
    {
        // A new instance per call gives every set-up the same history, one block before and one
        // after, which is what makes the outputs comparable sample for sample.
        Instance target (module);
        EXPECT_TRUE (target.plugin.isReady());
        target.run();
        // The structure takes the block length before the rate, the reverse of this lambda's
        // parameters.
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, rate };
        EXPECT_EQ (target.plugin.getComponent().setActive (false), kResultOk);
        const auto answer = target.plugin.getProcessor().setupProcessing (setup);
        EXPECT_EQ (target.plugin.getComponent().setActive (true), kResultOk);
        auto output = target.run();
        EXPECT_EQ (target.result, kResultOk);
        return std::make_pair (answer, std::move (output));
    };
    // The baseline offers the set-up already in force, so it goes through the same deactivation
    // and activation as the refused ones and differs from them only in the values offered.
    const auto unchanged = afterSetUp (sampleRate, blockSize);
    ASSERT_EQ (unchanged.first, kResultTrue);

    const struct
    {
        // NaN needs its own case: a test such as rate <= 0 is false for it and would let it
        // through.
        double rate;
        int32 maxBlock;
    } cases[] = {
        { 0.0, blockSize },
        { -48000.0, blockSize },
        { std::numeric_limits<double>::quiet_NaN(), blockSize },
        { std::numeric_limits<double>::infinity(), blockSize },
        { sampleRate, 0 },
        { sampleRate, -1 },
        { sampleRate, std::numeric_limits<int32>::max() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.maxBlock) + " samples");
        const auto [answer, output] = afterSetUp (c.rate, c.maxBlock);
        EXPECT_EQ (answer, kResultFalse);
        EXPECT_EQ (output, unchanged.second) << "processing as set up before";
    }

    // A block longer than the set-up allows, or of fewer than no samples, is
    // refused: the plug-in's buffers are as long as the set-up said.
    for (const int32 samples : { blockSize * 8, -1 })
    {
        SCOPED_TRACE (juce::String (samples) + " samples in a block");
        Instance target (module);
        // The buffers hold 2048 samples, the longest block offered, so the memory is really there
        // and only the agreed maximum of 256 is exceeded.
        std::vector<float> in (static_cast<size_t> (blockSize * 8), 0.5f), out (in.size(), 0.25f);
        EXPECT_EQ (target.plugin.process ({ in.data(), in.data() }, { out.data(), out.data() }, samples), kResultFalse);
        EXPECT_EQ (out[0], 0.25f) << "nothing written";
        target.run();
        EXPECT_EQ (target.result, kResultOk) << "the next good block goes through";
    }

    // Rates far beyond any audio interface, and a few hertz, are still rates.
    for (const double rate : { 1.0e12, 4.0 })
    {
        SCOPED_TRACE (rate);
        // The output is checked for finite samples only, since a different accepted rate may
        // rightly change the sound from the baseline.
        const auto [answer, output] = afterSetUp (rate, blockSize);
        EXPECT_EQ (answer, kResultTrue);
        EXPECT_TRUE (allFinite (output));
    }
}
