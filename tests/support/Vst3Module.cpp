/*
 * Loads a VST3 module from its bundle and plays the host's part for one plug-in. The module's
 * factory yields an initialised component and its controller; Vst3Processor connects the two, sets
 * up the buses and starts processing, then passes audio blocks, parameter changes and saved states
 * through them. RecordingComponentHandler keeps a log of the edits the controller reports. A
 * module must outlive the processors made from it, since its destructor unloads the code they run.
 */
#include "support/Vst3Module.h"

#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <public.sdk/source/common/memorystream.h>

#include <cstring>
#include <dlfcn.h>

using namespace Steinberg;

namespace
{
// A successful query adds a reference, which the caller must release. A null object gives null, so
// callers can pass on a creation that failed.
template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* found = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &found) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (found);
}

/** An instance of the class, initialised as a host does; nothing if either step fails. */
template <typename Interface>
Interface* createInitialised (IPluginFactory& factory, const TUID cid)
{
    void* object = nullptr;
    if (factory.createInstance (cid, Interface::iid, &object) != kResultOk || object == nullptr)
        return nullptr;

    auto* instance = static_cast<Interface*> (object);
    // The null argument means the plug-in gets no host context. If it refuses, the reference from
    // createInstance is given back here, as the caller sees only null.
    if (instance->initialize (nullptr) != kResultOk)
    {
        instance->release();
        return nullptr;
    }
    return instance;
}

/** The changes of one block, each at its first sample, as a host hands them over. */
class BlockChanges final : public Vst::IParameterChanges
{
public:
    explicit BlockChanges (const std::vector<Vst3Processor::Change>& changes)
    {
        // Each change gets a queue of its own, even for a repeated id: { 5, 0.2 } and { 5, 0.8 }
        // make two queues of one point, not one queue of two.
        for (const auto& [id, value] : changes)
            queues.emplace_back (id, value);
    }

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t> (index)] : nullptr;
    }

    // The plug-in only reads this list, so it cannot add to it.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    tresult PLUGIN_API queryInterface (const TUID, void**) override { return kNoInterface; }
    // The count is a constant because process() holds this object on its stack; a release by the
    // plug-in must not delete it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    struct Queue final : Vst::IParamValueQueue
    {
        Queue (Vst::ParamID i, Vst::ParamValue v) : id (i), value (v) {}

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 1; }

        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& pointValue) override
        {
            // The single point has index 0 and lies at sample 0 of the block.
            if (index != 0)
                return kInvalidArgument;
            offset = 0;
            pointValue = value;
            return kResultOk;
        }

        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }
        tresult PLUGIN_API queryInterface (const TUID, void**) override { return kNoInterface; }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        Vst::ParamID id;
        Vst::ParamValue value;
    };

    // Filled in the constructor and not resized afterwards, so the pointers getParameterData hands
    // out stay valid for the whole block.
    std::vector<Queue> queues;
};

// VST3 titles are null-terminated UTF-16, which JUCE reads through its own character type.
juce::String titleOf (const Vst::ParameterInfo& info)
{
    return juce::String (
        juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
}
} // namespace

Vst3Module::Vst3Module (const juce::File& bundle)
{
    // For Moray.vst3 this gives Contents/x86_64-linux/Moray.so inside the bundle.
    const auto path = bundle.getChildFile ("Contents/x86_64-linux")
                          .getChildFile (bundle.getFileNameWithoutExtension() + ".so")
                          .getFullPathName();
    // RTLD_NOW resolves the functions at once, so a missing one is reported here and not in the
    // middle of a test. RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
    handle = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        errorText = dlerror();
        return;
    }

    auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));

    // The order matters: ModuleEntry must succeed before the factory is asked for. ModuleExit is
    // only looked up here; the destructor calls it.
    if (entry == nullptr || getFactory == nullptr || dlsym (handle, "ModuleExit") == nullptr)
        errorText = "the module lacks ModuleEntry, ModuleExit or GetPluginFactory";
    else if (! entry (handle))
        errorText = "ModuleEntry failed";
    else if ((factory = getFactory()) == nullptr)
        errorText = "GetPluginFactory returned no factory";
}

Vst3Module::~Vst3Module()
{
    // The factory's code lives in the library, so it is released before ModuleExit and dlclose.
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

    // Takes the factory's first class to be the component, so this relies on the order in which
    // the plug-in registers its classes.
    if (factory == nullptr || factory->getClassInfo (0, &info) != kResultOk)
        return nullptr;

    return createInitialised<Vst::IComponent> (*factory, info.cid);
}

Vst::IEditController* Vst3Module::createController (Vst::IComponent& component) const
{
    TUID cid;

    // The component itself names the controller class that belongs to it.
    if (factory == nullptr || component.getControllerClassId (cid) != kResultOk)
        return nullptr;

    return createInitialised<Vst::IEditController> (*factory, cid);
}

//==============================================================================
std::vector<RecordingComponentHandler::Call> RecordingComponentHandler::calls() const
{
    // Returns a copy made under the lock, so a test can walk through it while more edits are being
    // recorded.
    const std::lock_guard<std::mutex> guard (lock);
    return recorded;
}

void RecordingComponentHandler::record (Call call)
{
    const std::lock_guard<std::mutex> guard (lock);
    recorded.push_back (call);
}

tresult PLUGIN_API RecordingComponentHandler::beginEdit (Vst::ParamID id)
{
    // Only performEdit carries a value; 0.0 fills the place here and in endEdit.
    record ({ Call::Kind::beginEdit, id, 0.0 });
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    record ({ Call::Kind::performEdit, id, value });
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::endEdit (Vst::ParamID id)
{
    record ({ Call::Kind::endEdit, id, 0.0 });
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::queryInterface (const TUID iid, void** object)
{
    if (std::memcmp (iid, Vst::IComponentHandler::iid, sizeof (TUID)) == 0
        || std::memcmp (iid, FUnknown::iid, sizeof (TUID)) == 0)
    {
        *object = this;
        return kResultOk;
    }

    *object = nullptr;
    return kNoInterface;
}

//==============================================================================
Vst3Processor::Vst3Processor (const Vst3Module& module, Vst::SpeakerArrangement input, Vst::SpeakerArrangement output,
                              double sampleRate, int maxBlockSize, Vst::IComponentHandler* handler)
    : component (module.createComponent())
{
    // The processor is another interface of the component, held by a reference of its own that the
    // destructor releases separately.
    if (component == nullptr || (processor = queryFrom<Vst::IAudioProcessor> (component)) == nullptr)
        return;

    // A host connects the controller to its component and tells it where to
    // report the edits, before the processing starts.
    controller = module.createController (*component);
    auto* componentPoint = queryFrom<Vst::IConnectionPoint> (component);
    auto* controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);

    const bool connected = controller != nullptr && componentPoint != nullptr && controllerPoint != nullptr;
    if (connected)
    {
        // Both directions are needed, as each side can send messages only to the peer it was
        // given.
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
    // These references served only for connecting and are returned even when one of the two was
    // missing.
    for (auto* point : { componentPoint, controllerPoint })
        if (point != nullptr)
            point->release();

    if (! connected)
        return;

    if (handler != nullptr)
        controller->setComponentHandler (handler);

    // maxBlockSize is the most samples a later process() call may pass.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };

    // Buses and setup have to be settled while the component is inactive, then it is activated,
    // then processing starts. The first refusal skips the remaining steps and leaves ready false.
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
        // Undoes the start in reverse: processing stops before the component is deactivated.
        processor->setProcessing (false);
        component->setActive (false);
        processor->release();
    }

    if (controller != nullptr)
    {
        // The constructor gave its connection points back, so they are queried again, while both
        // objects are still initialised.
        auto* componentPoint = queryFrom<Vst::IConnectionPoint> (component);
        auto* controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();

        // Detached before terminate, so the controller keeps no pointer to a handler that may be
        // destroyed next.
        controller->setComponentHandler (nullptr);
        controller->terminate();
        controller->release();
    }

    if (component != nullptr)
    {
        component->terminate();
        component->release();
    }
}

int64 Vst3Processor::parameterId (const juce::String& title) const
{
    // Without a controller the loop does not run and the result is -1. Ids are unsigned 32-bit
    // numbers, so in an int64 none of them can equal -1.
    for (int32 i = 0; controller != nullptr && i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) == kResultOk && titleOf (info) == title)
            return info.id;
    }
    return -1;
}

int64 Vst3Processor::bypassParameterId() const
{
    for (int32 i = 0; controller != nullptr && i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        // Found by its flag, so the parameter's title does not matter.
        if (controller->getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsBypass) != 0)
            return info.id;
    }
    return -1;
}

double Vst3Processor::normalised (Vst::ParamID id, double plain) const
{
    return controller != nullptr ? controller->plainParamToNormalized (id, plain) : 0.0;
}

tresult Vst3Processor::process (std::vector<float*> inputs, std::vector<float*> outputs, int numSamples,
                                const std::vector<Change>& changes)
{
    BlockChanges inputChanges (changes);

    Vst::AudioBusBuffers in, out;
    in.numChannels = static_cast<int32> (inputs.size());
    // The plug-in gets a pointer into this vector, which is a by-value parameter and so lives
    // until the call returns.
    in.channelBuffers32 = inputs.data();
    out.numChannels = static_cast<int32> (outputs.size());
    out.channelBuffers32 = outputs.data();

    // Its constructor clears the fields not set below, so the plug-in gets no events, no process
    // context and no list for output changes.
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = &inputChanges;

    return processor->process (data);
}

juce::MemoryBlock Vst3Processor::state() const
{
    MemoryStream stream;
    if (component->getState (&stream) != kResultOk)
        return {};
    // The block copies the bytes, which belong to the stream and go with it.
    return { stream.getData(), static_cast<size_t> (stream.getSize()) };
}

tresult Vst3Processor::restore (const juce::MemoryBlock& saved)
{
    // The stream reads the saved bytes in place; the cast is needed because its constructor takes
    // a non-const pointer.
    MemoryStream stream (const_cast<void*> (saved.getData()), static_cast<TSize> (saved.getSize()));
    const auto result = component->setState (&stream);
    // setState has moved the read position, and the controller must read the same state from its
    // beginning.
    stream.seek (0, IBStream::kIBSeekSet, nullptr);
    // Brings the controller's values in line with the component; the result returned is the
    // component's alone.
    controller->setComponentState (&stream);
    return result;
}

double Vst3Processor::value (Vst::ParamID id) const
{
    // This is the controller's view of the parameter, normalised from 0 to 1.
    return controller->getParamNormalized (id);
}
