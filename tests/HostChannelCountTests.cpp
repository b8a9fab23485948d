// Hosts that pass process() a different number of channels from the
// arrangement they negotiated, driven through the VST3 interfaces alone.
// Ardour 7.3 (Debian 12) negotiates mono in and out for a mono track with
// strict I/O, then passes two input and two output channels.

#include "host/BassSignal.h"
#include "support/HostFixture.h"
#include "support/Vst3Module.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/vstspeaker.h>

namespace
{
using namespace Steinberg;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct HostCall
{
    const char* name;
    Vst::SpeakerArrangement input, output;
    int hostInputs, hostOutputs;
    int processedOutputs; ///< output channels that carry Moray's output; the rest must be silent
};

/** Runs the phrase through one instance; channel 0 of the host's input is the
    phrase, any further input channel is loud noise that must not be heard.
*/
std::vector<std::vector<float>> runHost (const Vst3Module& module, const HostCall& call,
                                         const std::vector<float>& phrase, bool allInputsCarryThePhrase)
{
    Vst3Processor processor (module, call.input, call.output, sampleRate, blockSize);
    EXPECT_TRUE (processor.isReady()) << call.name;

    const auto length = phrase.size();
    std::vector<std::vector<float>> inputs (static_cast<size_t> (call.hostInputs), phrase);
    juce::Random noise (7);

    if (! allInputsCarryThePhrase)
        for (size_t c = 1; c < inputs.size(); ++c)
            for (auto& sample : inputs[c])
                sample = noise.nextFloat() * 2.0f - 1.0f;

    // Anything left in an output channel that Moray did not write shows up.
    std::vector<std::vector<float>> outputs (static_cast<size_t> (call.hostOutputs),
                                             std::vector<float> (length, 0.25f));

    for (size_t start = 0; start + blockSize <= length && processor.isReady(); start += blockSize)
    {
        std::vector<float*> in, out;
        for (auto& channel : inputs)
            in.push_back (channel.data() + start);
        for (auto& channel : outputs)
            out.push_back (channel.data() + start);

        EXPECT_EQ (processor.process (in, out, blockSize), kResultOk) << call.name;
    }

    return outputs;
}

float peakOf (const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (auto s : samples)
        peak = std::max (peak, std::abs (s));
    return peak;
}
} // namespace

TEST (HostChannelCount, ExtraHostChannelsGetTheNegotiatedOutputAndSilence)
{
    Vst3Module module (hosted::bundle());
    ASSERT_TRUE (module.isOpen()) << module.error();

    bass::Phrase spec;
    spec.sampleRate = sampleRate;
    spec.seconds = 2.0;
    spec.peak = 0.7f;
    auto phrase = bass::render (spec);
    phrase.resize (phrase.size() / blockSize * blockSize);

    // What a host that keeps to the arrangement hears from a mono track...
    const HostCall correctMono { "mono, as negotiated", Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono, 1, 1, 1 };
    const auto reference = runHost (module, correctMono, phrase, false)[0];

    // ... is what JUCE's own hosting of the bundle gives for the same blocks,
    // the phrase compressed by the default settings.
    auto hostedMono = hosted::load (hosted::layout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()),
                                    sampleRate, blockSize);
    ASSERT_NE (hostedMono, nullptr);
    juce::AudioBuffer<float> block (1, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < phrase.size(); start += blockSize)
    {
        block.copyFrom (0, 0, phrase.data() + start, blockSize);
        hostedMono->processBlock (block, midi);
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (reference[start + static_cast<size_t> (i)], block.getSample (0, i))
                << "sample " << start + static_cast<size_t> (i);
    }
    ASSERT_LT (peakOf (reference), 0.8f * peakOf (phrase));

    const HostCall cases[] = {
        { "Ardour 7.3 mono track: mono arrangement, two channels each way", Vst::SpeakerArr::kMono,
          Vst::SpeakerArr::kMono, 2, 2, 1 },
        { "mono arrangement, two output channels", Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono, 1, 2, 1 },
        { "stereo, as negotiated", Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, 2, 2, 2 },
        { "mono in, stereo out, as negotiated", Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo, 1, 2, 2 },
        { "mono in, stereo out, two input channels", Vst::SpeakerArr::kMono, Vst::SpeakerArr::kStereo, 2, 2, 2 },
    };

    for (const auto& call : cases)
    {
        SCOPED_TRACE (call.name);
        // A stereo arrangement hears both channels, so both carry the phrase
        // there; a mono one must ignore whatever the extra channel holds.
        const bool stereoIn = call.input == Vst::SpeakerArr::kStereo;
        const auto outputs = runHost (module, call, phrase, stereoIn);

        for (int c = 0; c < call.hostOutputs; ++c)
        {
            const auto& channel = outputs[static_cast<size_t> (c)];

            if (c < call.processedOutputs)
                EXPECT_EQ (channel, reference) << "output channel " << c;
            else
                EXPECT_EQ (peakOf (channel), 0.0f) << "output channel " << c << " beyond the arrangement";
        }
    }
}
