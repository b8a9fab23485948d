#pragma once

#include "CommandLine.h"

#include "dsp/CaptureStatistics.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

/** Moray.vst3 loaded through JUCE's VST3 hosting, as a DAW loads it: the
    plug-in's own module with its own copy of JUCE, talking to us only
    through VST3 calls.

    Learn and the mode selectors are finished by the plug-in's 33 ms timer,
    which runs on the plug-in's own message thread. Parameter changes reach
    the plug-in with the next processed block, or through its edit controller
    while this thread's message loop runs; the plug-in's own edits come back
    through the host's parameters.
*/
class HostedMoray
{
public:
    /** The block size unless told: a common DAW buffer. AUTO release
        follows the host's blocks, so the block size shapes the result.
    */
    static constexpr int defaultBlockSize = 512;

    /** The bundle to load: --plugin, else the one installed beside moray-cli
        (PREFIX/lib/vst3), else this build's, else ~/.vst3. Throws CliError.
    */
    static juce::File locateBundle (const juce::String& explicitPath);

    /** Checks each setting against the bundle's parameters, as set() does,
        without processing anything: a session refuses a wrong value before any
        worker starts. Throws CliError.
    */
    static void checkSettings (const juce::File& bundle, const std::vector<ParameterSetting>& settings);

    /** "Moray VERSION (VST3): PATH" for the bundle locateBundle finds, or why there is none. */
    static juce::String describeBundle (const juce::String& explicitPath);

    /** Loads and prepares Moray for a mono (mono in and out) or stereo file,
        to be given blocks of at most blockSize samples. Throws CliError.
    */
    HostedMoray (const juce::File& bundle, int numChannels, double sampleRate, int blockSize = defaultBlockSize);
    ~HostedMoray();

    /** Validates the text against the parameter (a number in range, or one of
        its choices) and hands it to the plug-in. Throws CliError naming the option.
    */
    void set (const ParameterSetting& setting);
    void set (const ParameterOption& parameter, const juce::String& text);

    /** Sets mode selectors, one at a time. When the plug-in holds a Learn take,
        each changed mode makes its timer re-derive threshold, ratio, attack
        and release from the take; this waits for that before going on.
        Throws CliError if it never comes.
    */
    void setModes (const std::vector<ParameterSetting>& modes, bool holdsLearnTake);

    /** Gives the plug-in a Learn take, as reopening a project saved after a
        Learn does: the settings stay as they are. Throws CliError.
    */
    void holdTake (const CaptureStatistics& statistics);

    /** Makes the plug-in propose from the take it holds for the modes it
        shows, as a player does: one selector moved away and back.
    */
    void proposeFromTake();

    /** Sets a number or a switch to a plain value of the table's (its
        linear range), without the texts: callable from any thread, one
        instance on one thread at a time, as a host's automation is.
    */
    void setPlain (parameters::Index index, float plainValue);

    /** Starts the processing afresh, as a stopped transport does: nothing of
        what was processed before is heard in what comes next. Throws CliError.
    */
    void restart();

    /** The hosted parameter with the table's identifier, found by the number
        JUCE's VST3 wrapper derives from it, which is what hosts store.
    */
    juce::AudioProcessorParameter& parameter (parameters::Index index) const;
    juce::String text (parameters::Index index) const;

    /** What the parameter shows for one of the plug-in's plain values. */
    juce::String textFor (parameters::Index index, float plainValue) const;

    /** The texts a switch or selector can show, in order. */
    juce::StringArray choices (parameters::Index index) const;

    /** The plug-in processes the buffer in place (its first numSamples samples). */
    void process (juce::AudioBuffer<float>& buffer, int numSamples);

    juce::MemoryBlock getState() const;

    /** Throws CliError if the data is not a state that this plug-in's host saved. */
    void setState (const juce::MemoryBlock& state);

    int getNumChannels() const noexcept { return channels; }
    int getBlockSize() const noexcept { return blockSize; }

private:
    /** Counts the plug-in's writes of a parameter: each one notifies the host,
        even when the value stays the same.
    */
    struct EditCounter final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++count; }
        void parameterGestureChanged (int, bool) override {}
        std::atomic<int> count { 0 };
    };

    std::unique_ptr<juce::AudioPluginInstance> instance;
    EditCounter releaseEdits;
    juce::MidiBuffer midi;
    int channels;
    int blockSize;

    JUCE_DECLARE_NON_COPYABLE (HostedMoray)
};
