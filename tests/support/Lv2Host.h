#pragma once

#include <juce_core/juce_core.h>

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

    /** Sets a control input port by symbol; false if there is no such port. */
    bool setControl (const juce::String& symbol, float value);
    float control (const juce::String& symbol) const;

    /** Restores a preset through the state interface. Port values the preset
        holds go to the control ports, each through portValueFilter if set
        (a host may set values older than the state).
    */
    bool restorePreset (const juce::String& presetUri);
    std::function<float (const juce::String& symbol, float value)> portValueFilter;

    /** Runs one block on two channels in place, and returns the parameter
        values the plug-in reported in it (patch:Set), by parameter ID.
    */
    std::map<juce::String, float> run (std::vector<float>& left, std::vector<float>& right, int start, int numSamples);

private:
    World& world;
    struct Buffers;
    std::unique_ptr<Buffers> buffers;
    void* instance = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Instance)
};
