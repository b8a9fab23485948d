#pragma once

#include "formats/PluginMessageThread.h"
#include "formats/lv2/Lv2Controls.h"
#include "formats/lv2/Lv2Urids.h"
#include "plugin/PluginProcessor.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

/** One Moray.lv2 instance: Moray's processor behind the LV2 interface (the
    descriptor is in Lv2Plugin.cpp, the window in Lv2Ui.cpp).

    Every host feature is optional, so any LV2 host runs Moray: without
    urid:map the instance maps URIs itself, without a maximum block length it
    prepares for 8192 samples, and without bounded block lengths a longer run
    goes through in blocks of the prepared size, with no allocation. The atom
    ports may stay unconnected. run() allocates and logs nothing; a port
    that moves takes JUCE's parameter listener locks, briefly, and while the
    window is open its attachments post a message for each change (as in
    any JUCE plug-in's window).
*/
class Lv2Instance
{
public:
    /** Nothing for a sample rate that is not a positive number. */
    static Lv2Instance* create (double sampleRate, const LV2_Feature* const* features);
    ~Lv2Instance();

    void connect (std::uint32_t port, void* data) noexcept;
    void activate() noexcept;
    void deactivate() noexcept;
    void run (std::uint32_t numSamples) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    MorayAudioProcessor& getProcessor() noexcept { return processor; }
    Lv2Controls& getControls() noexcept { return controls; }

private:
    Lv2Instance (double sampleRate, int blockSize, const Lv2Urids::Map& map);

    void runEvents() noexcept;
    void processBlock (std::uint32_t offset, std::uint32_t numSamples) noexcept;
    void writeEmptyOutputSequence() noexcept;

    // JUCE, and the thread its messages run on, outlive the processor.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<PluginMessageThread> messageThread;

    MorayAudioProcessor processor;
    Lv2Controls controls { processor };
    const Lv2Urids urids;

    const float* audioIn[2] {};
    float* audioOut[2] {};
    const LV2_Atom_Sequence* eventsIn = nullptr;
    LV2_Atom_Sequence* eventsOut = nullptr;
    float* latencyPort = nullptr;
    const float* freeWheelingPort = nullptr;
    const float* enabledPort = nullptr;

    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    bool deactivated = false;

    JUCE_DECLARE_NON_COPYABLE (Lv2Instance)
};
