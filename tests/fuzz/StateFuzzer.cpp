// libFuzzer target: any bytes handed to setStateInformation must leave the
// instance sound: no crash, parameters in range, a state that saves and
// restores to itself.
//
//   build-san/tests/moray_state_fuzzer -runs=1000000 <new-corpus-dir> tests/fuzz/corpus

#include "plugin/PluginProcessor.h"

#include <cstdint>
#include <cstdlib>

namespace
{
struct Instances
{
    juce::ScopedJuceInitialiser_GUI juce;
    MorayAudioProcessor target, check;
};

Instances& instances()
{
    static Instances shared;
    return shared;
}

void require (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& [juce, target, check] = instances();
    juce::ignoreUnused (juce);

    target.setStateInformation (data, static_cast<int> (size));

    for (auto* parameter : target.getParameters())
    {
        const float value = parameter->getValue();
        require (value >= 0.0f && value <= 1.0f);
    }

    juce::MemoryBlock saved;
    target.getStateInformation (saved);
    require (juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize())) != nullptr);

    check.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    juce::MemoryBlock again;
    check.getStateInformation (again);
    require (again == saved);
    return 0;
}
