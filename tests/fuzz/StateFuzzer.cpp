// libFuzzer target: any bytes handed to setStateInformation must leave the
// instance sound: no crash or memory error, every parameter and the raw value
// the audio thread reads within range, and a saved state that reads back.
//
//   build-san/tests/moray_state_fuzzer -runs=1000000 <new-corpus-dir> tests/fuzz/corpus

#include "fuzz/FuzzSupport.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateDocument.h"

#include <cstdint>

namespace
{
struct Instances
{
    juce::ScopedJuceInitialiser_GUI juce;
    MorayAudioProcessor target;
};

using fuzz::require;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& target = fuzz::kept<Instances>().target;

    target.setStateInformation (data, static_cast<int> (size));

    // Every parameter, and the raw value the audio thread reads, is within range.
    for (auto* p : target.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        require (parameter != nullptr, "unexpected parameter type");
        const float value = parameter->getValue();
        require (value >= 0.0f && value <= 1.0f, "parameter out of range");
        const float raw = target.apvts.getRawParameterValue (parameter->getParameterID())->load();
        const auto& range = parameter->getNormalisableRange();
        require (raw >= range.start && raw <= range.end, "raw parameter value out of range");
    }

    juce::MemoryBlock saved;
    target.getStateInformation (saved);
    require (StateDocument::read (saved.getData(), saved.getSize()) != nullptr, "saved state unreadable");

    return 0;
}
