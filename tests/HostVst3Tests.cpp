// The built Moray.vst3 driven through the bare VST3 interfaces, as hosts not
// built on JUCE drive it (REAPER, Bitwig, Cubase): the bypass parameter set
// with the audio, and the edits the plug-in reports to the host.

#include "host/BassSignal.h"
#include "support/HostFixture.h"
#include "support/Vst3Module.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/vstspeaker.h>

#include <map>
#include <set>
#include <thread>

namespace
{
using namespace Steinberg;
using Call = RecordingComponentHandler::Call;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

struct Block
{
    std::vector<std::vector<float>> in, out;

    Block (int inputs, int outputs) : in (static_cast<size_t> (inputs)), out (static_cast<size_t> (outputs))
    {
        for (auto& channel : in)
            channel.assign (blockSize, 0.0f);
        for (auto& channel : out)
            channel.assign (blockSize, 0.25f); // what Moray does not write shows up
    }

    Steinberg::tresult process (Vst3Processor& p, const std::vector<Vst3Processor::Change>& changes = {})
    {
        std::vector<float*> inputs, outputs;
        for (auto& channel : in)
            inputs.push_back (channel.data());
        for (auto& channel : out)
            outputs.push_back (channel.data());
        return p.process (inputs, outputs, blockSize, changes);
    }
};

/** Whether every value the plug-in reports comes inside a gesture on the
    same parameter, and every gesture ends; the first fault, or nothing.
*/
juce::String firstGestureFault (const std::vector<Call>& calls)
{
    std::map<Vst::ParamID, int> open;
    for (size_t i = 0; i < calls.size(); ++i)
    {
        const auto& call = calls[i];
        auto& depth = open[call.id];
        if (call.kind == Call::Kind::beginEdit)
            ++depth;
        else if (call.kind == Call::Kind::endEdit && --depth < 0)
            return "endEdit without beginEdit for parameter " + juce::String (call.id) + " (call " + juce::String (i)
                   + ")";
        else if (call.kind == Call::Kind::performEdit && depth == 0)
            return "performEdit outside a gesture for parameter " + juce::String (call.id) + " (call "
                   + juce::String (i) + ")";
    }

    for (const auto& [id, depth] : open)
        if (depth != 0)
            return "a gesture on parameter " + juce::String (id) + " never ended";
    return {};
}

/** The parameters given new values in these calls. */
std::set<Vst::ParamID> edited (const std::vector<Call>& calls, size_t from = 0)
{
    std::set<Vst::ParamID> ids;
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].kind == Call::Kind::performEdit)
            ids.insert (calls[i].id);
    return ids;
}

bool waitFor (const std::function<bool()>& condition, int milliseconds = 5000)
{
    for (int waited = 0; waited < milliseconds && ! condition(); waited += 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return condition();
}
} // namespace

TEST (Vst3Interfaces, BypassSetWithTheAudioPassesTheInputInEveryLayout)
{
    Vst3Module module (hosted::bundle());
    ASSERT_TRUE (module.isOpen()) << module.error();

    const struct
    {
        const char* name;
        Vst::SpeakerArrangement in, out;
        int inputs, outputs;
    } layouts[] = {
        { "mono", Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono, 1, 1 },
        { "stereo", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, 2, 2 },
        { "mono in, stereo out", Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo, 1, 2 },
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        Vst3Processor plugin (module, layout.in, layout.out, sampleRate, blockSize);
        ASSERT_TRUE (plugin.isReady());
        const auto bypass = plugin.bypassParameterId();
        ASSERT_GE (bypass, 0);

        Block block (layout.inputs, layout.outputs);
        for (size_t c = 0; c < block.in.size(); ++c)
            for (int i = 0; i < blockSize; ++i)
                block.in[c][static_cast<size_t> (i)] =
                    (c == 0 ? 0.8f : 0.5f) * std::sin (0.05f * static_cast<float> (i));

        ASSERT_EQ (block.process (plugin), kResultOk);
        EXPECT_NE (block.out[0], block.in[0]) << "processing changes the signal";

        // The host switches bypass on with a block, as REAPER or Bitwig do.
        ASSERT_EQ (block.process (plugin, { { static_cast<Vst::ParamID> (bypass), 1.0 } }), kResultOk);
        for (size_t c = 0; c < block.out.size(); ++c)
            EXPECT_EQ (block.out[c], block.in[std::min (c, block.in.size() - 1)]) << "output " << c;
    }
}

TEST (Vst3Interfaces, EveryEditMorayMakesItselfIsOneGesture)
{
    Vst3Module module (hosted::bundle());
    ASSERT_TRUE (module.isOpen()) << module.error();
    RecordingComponentHandler host;
    Vst3Processor plugin (module, Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono, sampleRate, blockSize, &host);
    ASSERT_TRUE (plugin.isReady());

    std::map<juce::String, Vst::ParamID> ids;
    for (const auto* title : { "Threshold", "Ratio", "Attack", "Release", "Learn", "Comp Mode" })
    {
        const auto id = plugin.parameterId (title);
        ASSERT_GE (id, 0) << title;
        ids[title] = static_cast<Vst::ParamID> (id);
    }
    const std::set<Vst::ParamID> suggestion { ids["Threshold"], ids["Ratio"], ids["Attack"], ids["Release"] };

    // The host switches Learn on with the first block, then plays a take.
    bass::Phrase spec;
    spec.sampleRate = sampleRate;
    spec.seconds = 10.0;
    const auto take = bass::render (spec);
    Block block (1, 1);
    std::vector<Vst3Processor::Change> changes { { ids["Learn"], 1.0 } };
    for (size_t start = 0; start + blockSize <= take.size(); start += blockSize)
    {
        std::copy_n (take.begin() + static_cast<long> (start), blockSize, block.in[0].begin());
        ASSERT_EQ (block.process (plugin, changes), kResultOk);
        changes.clear();
    }

    // Moray writes its four proposals and switches Learn off, on its own
    // message thread.
    const auto learnSwitchedOff = [&]
    {
        for (const auto& call : host.calls())
            if (call.kind == Call::Kind::performEdit && call.id == ids["Learn"] && call.value < 0.5)
                return true;
        return false;
    };
    ASSERT_TRUE (waitFor (learnSwitchedOff));
    auto calls = host.calls();
    auto expected = suggestion;
    expected.insert (ids["Learn"]);
    EXPECT_EQ (edited (calls), expected);

    // A mode change makes it derive the four again from the take.
    const auto before = calls.size();
    ASSERT_EQ (block.process (plugin, { { ids["Comp Mode"], 1.0 } }), kResultOk);
    ASSERT_TRUE (waitFor ([&] { return edited (host.calls(), before).count (ids["Release"]) > 0; }));
    calls = host.calls();
    EXPECT_EQ (edited (calls, before), suggestion);

    EXPECT_EQ (firstGestureFault (calls), juce::String()) << calls.size() << " calls";
}
