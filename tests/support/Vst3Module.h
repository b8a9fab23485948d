#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <mutex>
#include <utility>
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

    /** The component's edit controller, created and initialised. */
    Steinberg::Vst::IEditController* createController (Steinberg::Vst::IComponent& component) const;

private:
    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    juce::String errorText;

    JUCE_DECLARE_NON_COPYABLE (Vst3Module)
};

/** What a host's IComponentHandler hears from the edit controller, in order,
    from whichever thread calls it.
*/
class RecordingComponentHandler final : public Steinberg::Vst::IComponentHandler
{
public:
    struct Call
    {
        enum class Kind
        {
            beginEdit,
            performEdit,
            endEdit
        };

        Kind kind;
        Steinberg::Vst::ParamID id;
        Steinberg::Vst::ParamValue value;
    };

    std::vector<Call> calls() const;

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32) override { return Steinberg::kResultOk; }

    // Lives as long as the test that owns it; the plug-in's references do not count.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    void record (Call call);

    mutable std::mutex lock;
    std::vector<Call> recorded;
};

/** One audio component with its edit controller, set up and driven the way a
    host does: the two connected, bus arrangement, bus activation, processing
    set-up, activation, then process() calls whose buffers the caller shapes
    freely, including channel counts that differ from the negotiated
    arrangement, and whose parameter changes the caller chooses.
*/
class Vst3Processor
{
public:
    /** Creates the component and controller and asks for the arrangement;
        check isReady(). The controller reports its edits to `handler`, if given.
    */
    Vst3Processor (const Vst3Module& module, Steinberg::Vst::SpeakerArrangement input,
                   Steinberg::Vst::SpeakerArrangement output, double sampleRate, int maxBlockSize,
                   Steinberg::Vst::IComponentHandler* handler = nullptr);
    ~Vst3Processor();

    bool isReady() const noexcept { return ready; }

    /** The identifier of the parameter with this title, or of the one flagged
        as the bypass; -1 if there is none.
    */
    Steinberg::int64 parameterId (const juce::String& title) const;
    Steinberg::int64 bypassParameterId() const;

    /** The parameter's normalised value for a plain one, as its controller converts. */
    double normalised (Steinberg::Vst::ParamID id, double plain) const;

    /** A parameter change the host delivers with a block (at its first sample). */
    using Change = std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue>;

    /** Processes one block: `inputs` and `outputs` hold one pointer per
        channel the host passes on each bus, whatever the arrangement says.
    */
    Steinberg::tresult process (std::vector<float*> inputs, std::vector<float*> outputs, int numSamples,
                                const std::vector<Change>& changes = {});

    /** The component's state, as a host saves it with its project; empty if getState fails. */
    juce::MemoryBlock state() const;

    /** Hands a saved state back as a host reopening a project does: to the
        component, then to the controller. The component's answer.
    */
    Steinberg::tresult restore (const juce::MemoryBlock& saved);

    /** The controller's normalised value of a parameter. */
    double value (Steinberg::Vst::ParamID id) const;

    /** The interfaces themselves, for calls a host makes out of turn. */
    Steinberg::Vst::IComponent& getComponent() const noexcept { return *component; }
    Steinberg::Vst::IAudioProcessor& getProcessor() const noexcept { return *processor; }
    Steinberg::Vst::IEditController& getController() const noexcept { return *controller; }

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE (Vst3Processor)
};
