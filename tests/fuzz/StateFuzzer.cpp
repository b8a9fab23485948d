// libFuzzer target: any bytes handed to setStateInformation must leave the
// instance sound: no crash, parameters in range, a state that saves and
// restores to itself.
//
//   build-san/tests/moray_state_fuzzer -runs=1000000 <new-corpus-dir> tests/fuzz/corpus

#include "plugin/PluginProcessor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
// The target lives across inputs, so sequences of restores are explored too.
struct Instances
{
    juce::ScopedJuceInitialiser_GUI juce;
    MorayAudioProcessor target;
};

Instances& instances()
{
    static Instances shared;
    return shared;
}

void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "broken: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& target = instances().target;

    target.setStateInformation (data, static_cast<int> (size));

    for (auto* parameter : target.getParameters())
    {
        const float value = parameter->getValue();
        require (value >= 0.0f && value <= 1.0f, "parameter out of range");
    }

    juce::MemoryBlock saved;
    target.getStateInformation (saved);
    require (juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize())) != nullptr,
             "saved state unreadable");

    // A fresh instance, since statistics absent from a block keep their old
    // values. With Learn on, a restore requests a capture and leaves the
    // statistics alone, so then only the parameters must come back.
    MorayAudioProcessor check;
    check.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    juce::MemoryBlock again;
    check.getStateInformation (again);

    if (target.getParameters()[7]->getValue() < 0.5f)
    {
        require (again == saved, "state does not survive a round trip");
    }
    else
    {
        for (int i = 0; i < target.getParameters().size(); ++i)
            require (juce::exactlyEqual (check.getParameters()[i]->getValue(), target.getParameters()[i]->getValue()),
                     "parameters do not survive a round trip");
    }

    return 0;
}
