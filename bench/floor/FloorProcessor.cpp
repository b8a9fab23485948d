// The floor of the hosting path: a JUCE plug-in that does nothing to the
// audio, with Moray's buses and a parameter set of the same size and kinds,
// so that hosting it costs what hosting Moray costs before Moray's own work.

#include "plugin/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
class FloorProcessor final : public juce::AudioProcessor
{
public:
    FloorProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        // Moray's parameters, of the same kinds and ranges.
        for (const auto& p : parameters::all)
        {
            const juce::ParameterID id { p.id, 1 };
            if (p.kind == parameters::Kind::number)
                addParameter (new juce::AudioParameterFloat (id, p.name, p.minimum, p.maximum, p.defaultValue));
            else if (p.kind == parameters::Kind::toggle)
                addParameter (new juce::AudioParameterBool (id, p.name, p.defaultValue > 0.5f));
            else
                addParameter (
                    new juce::AudioParameterChoice (id, p.name, { "A", "B", "C" }, static_cast<int> (p.defaultValue)));
        }
    }

    const juce::String getName() const override { return "MorayBenchFloor"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto in = layouts.getMainInputChannelSet(), out = layouts.getMainOutputChannelSet();
        const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
        return (in == mono && out == mono) || (in == stereo && out == stereo) || (in == mono && out == stereo);
    }
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new FloorProcessor();
}
