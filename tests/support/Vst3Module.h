#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <vector>

/** The bundle's module opened with dlopen and driven through the VST3
    interfaces alone, with no JUCE hosting in between: what a host that is not
    built on JUCE sees, call for call.
*/
class Vst3Module
{
public:
    /** Opens the module and enters it; check isOpen() and error(). */
    explicit Vst3Module (const juce::File& bundle);
    ~Vst3Module();

    bool isOpen() const noexcept { return factory != nullptr; }
    const juce::String& error() const noexcept { return errorText; }

    Steinberg::IPluginFactory& getFactory() const noexcept { return *factory; }

    /** The audio component, class 0 of the factory, created and initialised. */
    Steinberg::Vst::IComponent* createComponent() const;

private:
    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    juce::String errorText;

    JUCE_DECLARE_NON_COPYABLE (Vst3Module)
};

/** One audio component, set up and driven the way a host does: bus
    arrangement, bus activation, processing set-up, activation, then
    process() calls whose buffers the caller shapes freely, including channel
    counts that differ from the negotiated arrangement.
*/
class Vst3Processor
{
public:
    /** Creates the component and asks for the arrangement; check isReady(). */
    Vst3Processor (const Vst3Module& module, Steinberg::Vst::SpeakerArrangement input,
                   Steinberg::Vst::SpeakerArrangement output, double sampleRate, int maxBlockSize);
    ~Vst3Processor();

    bool isReady() const noexcept { return ready; }

    /** Processes one block: `inputs` and `outputs` hold one pointer per
        channel the host passes on each bus, whatever the arrangement says.
    */
    Steinberg::tresult process (std::vector<float*> inputs, std::vector<float*> outputs, int numSamples);

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE (Vst3Processor)
};
