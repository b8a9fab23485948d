// libFuzzer target: any text an LV2 host hands back as Moray's saved state
// (its StateString property, and its HostControls property beside a whole
// state), through the built Moray.lv2's state interface, loaded and driven
// with lilv as Ardour, Qtractor and jalv drive it. No crash or memory error;
// every stored parameter stays a number; the instance goes on processing.
//
//   build-san/tests/moray_lv2_state_fuzzer -max_total_time=600 <new-corpus-dir> tests/fuzz/lv2-state

#include "fuzz/FuzzSupport.h"
#include "support/Lv2Host.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>

#include <cmath>
#include <cstdint>

namespace
{
constexpr int blockSize = 64;
const juce::String stateKey = MORAY_LV2_URI ":StateString";

struct Plugin
{
    Lv2Host host { juce::File (MORAY_LV2_BUNDLE) };
    std::unique_ptr<Lv2Host::Instance> instance = host.instantiate ({ 48000.0, blockSize, false });
};

using fuzz::require;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = fuzz::kept<Plugin>();
    require (p.instance != nullptr && p.instance->isReady(), "the built Moray.lv2 instantiates");

    p.instance->restore (stateKey, LV2_ATOM__String, data, size);

    // The same bytes as the host's controls saved beside a whole state.
    static const auto defaults = [&p]
    {
        auto saved = p.instance->save();
        return saved[stateKey];
    }();
    std::map<juce::String, juce::MemoryBlock> session {
        { stateKey, defaults }, { MORAY_LV2_URI ":HostControls", juce::MemoryBlock (data, size) }
    };
    p.instance->restore (session);

    std::vector<float> left (blockSize), right (blockSize);
    for (int i = 0; i < blockSize; ++i)
        left[static_cast<size_t> (i)] = right[static_cast<size_t> (i)] =
            0.5f * std::sin (0.05f * static_cast<float> (i));
    p.instance->run (left, right, 0, blockSize);
    for (int i = 0; i < blockSize; ++i)
        require (std::isfinite (left[static_cast<size_t> (i)]) && std::isfinite (right[static_cast<size_t> (i)]),
                 "the output is finite");

    // What it saves afterwards holds numbers only.
    const auto stored = p.instance->save();
    const auto it = stored.find (stateKey);
    require (it != stored.end(), "the instance saves its state");
    juce::MemoryBlock block;
    require (block.fromBase64Encoding (it->second.toString()), "the saved state is base 64");
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    require (xml != nullptr, "the saved state holds a document");
    for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        require (std::isfinite (param->getDoubleAttribute ("value")), "every stored value is a number");

    return 0;
}
