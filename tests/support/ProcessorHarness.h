#pragma once

#include "support/ProcessorAccess.h"

#include <functional>

/** A processor prepared as a host would, with helpers to feed it blocks. */
struct ProcessorHarness
{
    explicit ProcessorHarness (double sampleRate = 48000.0, int blockSize = 512,
                               const juce::AudioChannelSet& in = juce::AudioChannelSet::stereo(),
                               const juce::AudioChannelSet& out = juce::AudioChannelSet::stereo())
        : rate (sampleRate), block (blockSize)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        processor.setBusesLayout (layout);
        processor.prepareToPlay (sampleRate, blockSize);
        buffer.setSize (juce::jmax (in.size(), out.size()), blockSize);
    }

    /** Sets a parameter by its plain value, as the host would. */
    void set (const juce::ParameterID& id, float plainValue)
    {
        auto* parameter = processor.apvts.getParameter (id.getParamID());
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    float raw (const juce::ParameterID& id) const
    {
        return processor.apvts.getRawParameterValue (id.getParamID())->load();
    }

    /** Processes one block whose input channels are filled by the generator
        (channel, sample index within the whole run) -> value.
    */
    void processBlock (const std::function<float (int, juce::int64)>& input, int numSamples = -1)
    {
        const int n = numSamples < 0 ? block : numSamples;
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        buffer.clear();

        for (int c = 0; c < processor.getTotalNumInputChannels(); ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, input (c, position + i));

        processor.processBlock (buffer, midi);
        position += n;
    }

    void processSilence (int blocks = 1)
    {
        for (int b = 0; b < blocks; ++b)
            processBlock ([] (int, juce::int64) { return 0.0f; });
    }

    MorayAudioProcessor processor;
    MorayProcessorTestAccess access { processor };
    double rate;
    int block;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::int64 position = 0;
};

/** Records what a host hears of parameter edits, in order: "+id" when a
    change gesture begins, "id" for a new value, "-id" when the gesture ends.
    Hosts in touch or latch mode record automation only inside a gesture.
*/
struct HostEditRecorder : juce::AudioProcessorListener
{
    explicit HostEditRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostEditRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { add ("", index); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ("+", index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ("-", index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::String joined() const { return events.joinIntoString (","); }

    juce::AudioProcessor& processor;
    juce::StringArray events;

private:
    void add (const char* prefix, int index)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        events.add (prefix + (parameter != nullptr ? parameter->getParameterID() : juce::String (index)));
    }
};
