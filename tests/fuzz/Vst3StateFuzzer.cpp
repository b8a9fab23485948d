// libFuzzer target: any bytes a VST3 host hands back as Moray's saved state,
// through the built Moray.vst3's own component and controller, as a host
// reopening a project calls them. No crash or memory error; a state the
// component refuses changes nothing; the instance goes on processing.
//
//   build-san/tests/moray_vst3_state_fuzzer -max_total_time=600 <new-corpus-dir> tests/fuzz/vst3-state tests/golden

#include "fuzz/FuzzSupport.h"
#include "support/Vst3Module.h"

#include <pluginterfaces/vst/vstspeaker.h>
#include <public.sdk/source/common/memorystream.h>

#include <cmath>
#include <cstdint>

namespace
{
constexpr int blockSize = 64;

struct Plugin
{
    Vst3Module module { juce::File (MORAY_VST3_BUNDLE) };
    Vst3Processor instance { module, Steinberg::Vst::SpeakerArr::kStereo, Steinberg::Vst::SpeakerArr::kStereo, 48000.0,
                             blockSize };
};

using fuzz::require;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = fuzz::kept<Plugin>();
    require (p.module.isOpen() && p.instance.isReady(), "the built Moray.vst3 loads");

    const auto before = p.instance.state();
    const juce::MemoryBlock bytes (data, size);
    const auto answer = p.instance.restore (bytes);

    if (answer != Steinberg::kResultTrue)
        require (p.instance.state() == before, "a refused state changes nothing");

    // The controller's own state is the same bytes to a host that mixes them up.
    Steinberg::MemoryStream stream (const_cast<std::uint8_t*> (data), static_cast<Steinberg::TSize> (size));
    p.instance.getController().setState (&stream);

    float left[blockSize], right[blockSize], outLeft[blockSize], outRight[blockSize];
    for (int i = 0; i < blockSize; ++i)
        left[i] = right[i] = 0.5f * std::sin (0.05f * static_cast<float> (i));
    require (p.instance.process ({ left, right }, { outLeft, outRight }, blockSize) == Steinberg::kResultOk,
             "the instance processes after a restore");
    for (int i = 0; i < blockSize; ++i)
        require (std::isfinite (outLeft[i]) && std::isfinite (outRight[i]), "the output is finite");

    return 0;
}
