#include "support/Vst3Module.h"

#include <dlfcn.h>

using namespace Steinberg;

Vst3Module::Vst3Module (const juce::File& bundle)
{
    const auto path = bundle.getChildFile ("Contents/x86_64-linux")
                          .getChildFile (bundle.getFileNameWithoutExtension() + ".so")
                          .getFullPathName();
    handle = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        errorText = dlerror();
        return;
    }

    auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));

    if (entry == nullptr || getFactory == nullptr || dlsym (handle, "ModuleExit") == nullptr)
        errorText = "the module lacks ModuleEntry, ModuleExit or GetPluginFactory";
    else if (! entry (handle))
        errorText = "ModuleEntry failed";
    else if ((factory = getFactory()) == nullptr)
        errorText = "GetPluginFactory returned no factory";
}

Vst3Module::~Vst3Module()
{
    if (factory != nullptr)
        factory->release();

    if (handle != nullptr)
    {
        if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
            exit();

        dlclose (handle);
    }
}

Vst::IComponent* Vst3Module::createComponent() const
{
    PClassInfo info;

    if (factory == nullptr || factory->getClassInfo (0, &info) != kResultOk)
        return nullptr;

    void* object = nullptr;

    if (factory->createInstance (info.cid, Vst::IComponent::iid, &object) != kResultOk || object == nullptr)
        return nullptr;

    auto* component = static_cast<Vst::IComponent*> (object);

    if (component->initialize (nullptr) != kResultOk)
    {
        component->release();
        return nullptr;
    }

    return component;
}

Vst3Processor::Vst3Processor (const Vst3Module& module, Vst::SpeakerArrangement input, Vst::SpeakerArrangement output,
                              double sampleRate, int maxBlockSize)
    : component (module.createComponent())
{
    if (component == nullptr)
        return;

    void* object = nullptr;

    if (component->queryInterface (Vst::IAudioProcessor::iid, &object) != kResultOk || object == nullptr)
        return;

    processor = static_cast<Vst::IAudioProcessor*> (object);

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };

    ready = processor->setBusArrangements (&input, 1, &output, 1) == kResultTrue
            && component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultOk
            && component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultOk
            && processor->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk
            && processor->setProcessing (true) == kResultOk;
}

Vst3Processor::~Vst3Processor()
{
    if (processor != nullptr)
    {
        processor->setProcessing (false);
        component->setActive (false);
        processor->release();
    }

    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

tresult Vst3Processor::process (std::vector<float*> inputs, std::vector<float*> outputs, int numSamples)
{
    Vst::AudioBusBuffers in, out;
    in.numChannels = static_cast<int32> (inputs.size());
    in.channelBuffers32 = inputs.data();
    out.numChannels = static_cast<int32> (outputs.size());
    out.channelBuffers32 = outputs.data();

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;

    return processor->process (data);
}
