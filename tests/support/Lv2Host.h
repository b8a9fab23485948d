#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

/** Moray.lv2 read and run with lilv, through the LV2 interfaces alone: what a
    host that is not built on JUCE (Audacity, Ardour, jalv) sees and calls.
    The world holds the built bundle and nothing else from the machine.
*/
class Lv2Host
{
public:
    explicit Lv2Host (const juce::File& bundle);
    ~Lv2Host();

    /** The plug-in the bundle describes, or an empty string if lilv finds none. */
    juce::String pluginUri() const;

    struct Preset
    {
        juce::String uri, label;
    };

    /** A control port as lilv describes it. */
    struct ControlPort
    {
        juce::String symbol, name;
        bool input = false;
        float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
        bool toggled = false, enumeration = false;
        std::map<float, juce::String> scalePoints; ///< label by value
    };

    /** The plug-in's control ports, in port order. */
    std::vector<ControlPort> controlPorts() const;

    /** The properties the plug-in declares patch:writable. */
    juce::StringArray writableProperties() const;

    /** The presets lilv finds for the plug-in, in no particular order. */
    std::vector<Preset> presets() const;

    /** Saves a preset as a host saves a plug-in's state (lilv_state_save), into
        folder/state.ttl with its manifest; false if lilv could not.
    */
    bool savePresetAsState (const juce::String& presetUri, const juce::File& folder) const;

    /** How an instance is made. */
    struct Options
    {
        double sampleRate = 48000.0;
        int blockSize = 512;
        /** Integer options as 8-byte values typed atom:Int, as Audacity 3.2 passes them. */
        bool wideIntegerOptions = false;
        /** The features the host gives: urid:map and unmap, options (the block
            lengths and the sample rate), bufs:boundedBlockLength.
        */
        bool urids = true, options = true, boundedBlockLength = true;
        /** Whether the host connects the atom ports. */
        bool atomPorts = true;
    };

    class Instance;

    /** An activated instance; check Instance::isReady(). */
    std::unique_ptr<Instance> instantiate (const Options& options);

    struct World;

private:
    std::unique_ptr<World> world;

    JUCE_DECLARE_NON_COPYABLE (Lv2Host)
};

class Lv2Host::Instance
{
public:
    Instance (World& world, const Options& options);
    ~Instance();

    bool isReady() const noexcept { return instance != nullptr; }

    /** Deactivates the instance and activates it again, as a host does when
        it stops and starts its engine.
    */
    void restart();

    /** Sets a control input port by symbol; false if there is no such port. */
    bool setControl (const juce::String& symbol, float value);
    float control (const juce::String& symbol) const;

    /** Restores a preset through the state interface. Port values the preset
        holds go to the control ports, each through portValueFilter if set
        (NaN leaves the port as it is, as a host that saved no value for it).
    */
    bool restorePreset (const juce::String& presetUri);
    std::function<float (const juce::String& symbol, float value)> portValueFilter;

    /** The session a host saves with lilv (lilv_state_new_from_instance, as
        Turtle text): the plug-in's state and the control ports' values.
    */
    juce::String saveSession();

    /** A saved session given back as a host reopening it does with lilv: the
        state first, then the port values (through portValueFilter if set).
    */
    bool restoreSession (const juce::String& session);

    /** Hands the plug-in a saved state through its state interface, as a
        host reopening a project does: the property `key` (a URI) holding
        these bytes as an atom of type `type` (a URI). The plug-in's answer
        (an LV2_State_Status), or -1 if it has no state interface.
    */
    int restore (const juce::String& key, const juce::String& type, const void* data, size_t size);

    /** Hands the plug-in a state block of its own, the one JUCE's wrapper
        keeps as its StateString property (in base 64), as a host reopening
        a project does; the plug-in's answer.
    */
    int restoreBlock (const juce::MemoryBlock& block);

    /** What the plug-in stores when a host saves it: each property's bytes, by key URI. */
    std::map<juce::String, juce::MemoryBlock> save();

    /** Hands back everything save() returned, in one restore, each property
        as text (atom:String), which is all Moray stores.
    */
    int restore (const std::map<juce::String, juce::MemoryBlock>& saved);

    /** A patch:Set of the property (a URI) to an atom of type `type` (a URI)
        holding these bytes, delivered with the next run.
    */
    void queuePatchSet (const juce::String& property, const juce::String& type, const void* body, uint32_t size);

    /** Sets the control ports to a preset's port values, as hosts that apply
        presets to their controls only do (Audacity), without the state.
    */
    bool applyPresetPortValues (const juce::String& presetUri);

    class Ui;

    /** Every value a window of this instance wrote to the host's controls, in
        order, as it opened, while it was open and as it closed. */
    const std::vector<std::pair<juce::String, float>>& writesFromWindows() const noexcept { return windowWrites; }

    /** The plug-in's window, opened as a host opens it: in a window of the
        host's on the X display, with instance access, ui:touch and the write
        function, whose writes go to the control ports as a host's do, and
        told each control's current value once it is up.
    */
    std::unique_ptr<Ui> openUi();

    /** Runs one block on two channels in place, and returns the parameter
        values the plug-in reported in it (patch:Set), by parameter ID.
    */
    std::map<juce::String, float> run (std::vector<float>& left, std::vector<float>& right, int start, int numSamples);

    /** Called on the running thread just before the plug-in's own run()
        (with true) and just after it (with false).
    */
    std::function<void (bool entering)> aroundPluginRun;

private:
    struct StoredProperty
    {
        uint32_t key, type; ///< URIDs
        const void* data;
        size_t size;
    };
    int restoreProperties (const std::vector<StoredProperty>& properties);
    bool restoreWithPortValues (void* lilvState); ///< takes the LilvState and frees it

    World& world;
    std::vector<std::pair<juce::String, float>> windowWrites;
    struct Buffers;
    std::unique_ptr<Buffers> buffers;
    void* instance = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Instance)
};

class Lv2Host::Instance::Ui
{
public:
    ~Ui();

    bool isOpen() const noexcept { return handle != nullptr; }

    /** What the window shows now; an invalid image if it shows nothing. */
    juce::Image capture() const;

    /** Calls the UI's idle function for a while, as a host's event loop does. */
    void idle (int milliseconds);

    struct Write
    {
        juce::String symbol;
        float value;
    };

    /** What the UI wrote to the host's controls, in order. */
    const std::vector<Write>& writes() const noexcept { return written; }

    /** The gestures it reported through ui:touch: "+symbol" and "-symbol". */
    const juce::StringArray& touches() const noexcept { return touched; }

private:
    friend class Lv2Host::Instance;
    explicit Ui (Instance& owner);

    Instance& instance;
    void* library = nullptr;
    const void* descriptor = nullptr;
    void* handle = nullptr;
    void* display = nullptr;
    unsigned long parent = 0;
    std::vector<Write> written;
    juce::StringArray touched;

    JUCE_DECLARE_NON_COPYABLE (Ui)
};
