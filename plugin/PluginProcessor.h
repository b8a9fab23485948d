#pragma once

#include "dsp/LearnAnalyzer.h"
#include "dsp/SharedStatistics.h"
#include "plugin/MessageThreadWake.h"
#include "plugin/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>

/** Moray: a peak compressor voiced for electric bass, with Learn.

    Moray's own code takes no lock: its threads meet through atomics, and
    the Learn statistics through a sequence lock that never waits for a
    writer (SharedStatistics). The audio thread publishes the meter values and
    the end of a capture; the parameter listener raises request flags; the
    33 ms timer on the message thread turns a finished capture or a mode
    change into new settings. The timer runs only while a request waits:
    the first flag raised starts it (through a MessageThreadWake, from any
    thread), and it stops when none is left. The listener runs inside JUCE's parameter
    tree, on whichever thread set the parameter, with the tree's listener
    lock held: when a host automates along with the audio, the audio thread
    takes that lock (JUCE's, not Moray's). So the listener does no more than
    compare identifiers and store atomics, and the lock is held briefly.
*/
class MorayAudioProcessor : public juce::AudioProcessor,
                            public juce::AudioProcessorValueTreeState::Listener,
                            public juce::Timer
{
public:
    MorayAudioProcessor();
    ~MorayAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    /** Forgets the audio heard (the compressor's envelope, the release
        followers, the meters); the parameters and Learn's take stay.
    */
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

private:
    std::atomic<bool> learnComplete { false };

public:
    /** Set when a Learn found too little signal; the editor reports and clears it. */
    std::atomic<bool> learnFailed { false };

    juce::AudioProcessorValueTreeState apvts;

private:
    juce::dsp::Compressor<float> compressor;
    juce::dsp::Gain<float> outputGain;

public:
    /** Meter values for the editor, written once per block (dB). */
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> inputLevelDb { 0.0f };

private:
    LearnAnalyzer analyzer;
    std::atomic<bool> learnActive { false };
    std::atomic<bool> learnStartRequested { false };
    std::atomic<bool> suggestRequested { false };

    // The audio thread owns the analyser's statistics. It publishes a copy
    // after each block that changes them. A state restore hands its set over
    // through restoredStatistics and counts it in restoresHandedOver; the
    // next block adopts it (or drops it for a capture that is running or
    // starting), publishes, and only then counts it in restoresTaken. Readers
    // on other threads see the handed-over set while the two counts differ,
    // so there is never a moment when neither set is visible.
    SharedStatistics publishedStatistics;
    SharedStatistics restoredStatistics;
    std::atomic<unsigned> restoresHandedOver { 0 }; ///< written by the restoring thread
    std::atomic<unsigned> restoresTaken { 0 };      ///< written by the audio side (blocks, prepareToPlay)

    // Mode changes that a restore makes are part of the restored state, not
    // requests to re-derive the four settings from the take held before.
    std::atomic<juce::Thread::ThreadID> restoringThread { nullptr };

    // Set when threshold, ratio, attack or release is set by anyone but the
    // suggestion (suggesting is true while it writes) or a restore; the timer
    // takes it, and a mode change in the same period then re-derives nothing.
    std::atomic<bool> derivedSettingSet { false };
    std::atomic<bool> suggesting { false };

    float fastGrEnvelope = 0.0f;
    float slowGrEnvelope = 0.0f;
    float fastGrCoeff = 0.0f;
    float slowGrCoeff = 0.0f;
    float lastAppliedRelease = -1.0f;

    std::atomic<float>* thresholdValue = nullptr;
    std::atomic<float>* ratioValue = nullptr;
    std::atomic<float>* attackValue = nullptr;
    std::atomic<float>* releaseValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* autoMakeUpValue = nullptr;
    std::atomic<float>* autoReleaseValue = nullptr;
    std::atomic<float>* compModeValue = nullptr;
    std::atomic<float>* playStyleValue = nullptr;
    std::atomic<float>* attackModeValue = nullptr;

    /** Channels the compressor was prepared for; a block never reaches past them. */
    int preparedChannels = 0;

    /** What the compressor and the output gain were last given. Each setter
        recomputes its coefficients (exp and pow), so a block hands on only
        the values that moved; NaN means "not given yet".
    */
    struct AppliedSettings
    {
        float threshold = std::nanf (""), ratio = std::nanf (""), attack = std::nanf (""), outputDb = std::nanf ("");
    };
    AppliedSettings applied;

    struct BlockParameters
    {
        float threshold, ratio, attack, release, output;
        bool autoMakeUp, autoRelease;
    };

    /** Any thread: a timer tick soon, to take the requests raised. */
    void requestTick() noexcept;
    void startTickingIfIdle();

    MessageThreadWake wake { [this] { startTickingIfIdle(); } };
    std::atomic<bool> ticksAllowed { false }; ///< once the constructor's own parameter calls are done

    BlockParameters readBlockParameters() const noexcept;
    void fixUpChannels (juce::AudioBuffer<float>& buffer) const noexcept;
    void runLearnCapture (const juce::AudioBuffer<float>& buffer) noexcept;
    void takeRestoredStatistics() noexcept;
    bool restoredStatisticsPending() const noexcept;
    void publishStatistics() noexcept;
    CaptureStatistics currentStatistics() const noexcept;
    int currentRmsCount() const noexcept;
    void applyCompressorSettings (const BlockParameters& p) noexcept;
    void updateControl (float inputPeak, const BlockParameters& p) noexcept;
    void suggestSettings();
    void writeParameter (const juce::ParameterID& id, float plainValue);

    static const std::array<juce::ParameterID, 11>& listenedParameters();

    friend struct MorayProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorayAudioProcessor)
};
