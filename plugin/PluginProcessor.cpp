#include "plugin/PluginProcessor.h"

#include "dsp/CompressorControl.h"
#include "dsp/SampleGuard.h"
#include "dsp/SuggestionRules.h"
#include "editor/PluginEditor.h"
#include "plugin/ParameterEdits.h"

namespace
{
constexpr int processorTimerMs = 33;

// A switch's raw value is a float, so anything above one half counts as on.
bool isOn (const std::atomic<float>* raw) noexcept
{
    return raw->load() > 0.5f;
}

// The raw value of a choice is its index, not a 0..1 position: 2.0 is the third entry.
int choiceIndex (const std::atomic<float>* raw) noexcept
{
    return static_cast<int> (raw->load());
}
} // namespace

MorayAudioProcessor::MorayAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "Parameters", createParameterLayout())
{
    const auto raw = [this] (parameters::Index index)
    { return apvts.getRawParameterValue (parameters::all[index].id); };
    thresholdValue = raw (parameters::threshold);
    ratioValue = raw (parameters::ratio);
    attackValue = raw (parameters::attack);
    releaseValue = raw (parameters::release);
    outputValue = raw (parameters::output);
    autoMakeUpValue = raw (parameters::autoMakeUp);
    autoReleaseValue = raw (parameters::autoRelease);
    compModeValue = raw (parameters::compMode);
    playStyleValue = raw (parameters::playStyle);
    attackModeValue = raw (parameters::attackMode);

    outputGain.setRampDurationSeconds (0.0);

    for (const auto& id : listenedParameters())
        apvts.addParameterListener (id.getParamID(), this);

    // A JUCE listener list allocates the bookkeeping of its first call. Each
    // parameter's is called once here, so that none allocates later on the
    // audio thread, where hosts set parameters. The values stay as they are.
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
    derivedSettingSet.store (false);
    ticksAllowed.store (true); // the calls above asked for none

    // The tree's own timer copies the parameters into its ValueTree twice a
    // second, for ever. Moray reads the tree only through copyState(), which
    // copies them itself, so the timer goes: an idle Moray wakes no thread.
    // (A C-style cast is the one that reaches a private base.)
    ((juce::Timer&) apvts).stopTimer();
}

MorayAudioProcessor::~MorayAudioProcessor()
{
    // Neither callback may run on a half-destroyed processor, nor a wake restart the timer.
    wake.stop();
    stopTimer();

    for (const auto& id : listenedParameters())
        apvts.removeParameterListener (id.getParamID(), this);
}

const std::array<juce::ParameterID, 11>& MorayAudioProcessor::listenedParameters()
{
    return ParameterIds::all();
}

//==============================================================================
const juce::String MorayAudioProcessor::getName() const
{
    return "Moray";
}

double MorayAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool MorayAudioProcessor::acceptsMidi() const
{
    return false;
}

bool MorayAudioProcessor::producesMidi() const
{
    return false;
}

bool MorayAudioProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* MorayAudioProcessor::createEditor()
{
    return new PluginEditor (*this);
}

// JUCE expects at least one program even from a plug-in that offers none, so there is one, with an
// empty name.
int MorayAudioProcessor::getNumPrograms()
{
    return 1;
}

int MorayAudioProcessor::getCurrentProgram()
{
    return 0;
}

void MorayAudioProcessor::setCurrentProgram (int) {}

const juce::String MorayAudioProcessor::getProgramName (int)
{
    return {};
}

void MorayAudioProcessor::changeProgramName (int, const juce::String&) {}

// Stereo in with mono out is refused; the channel fix-up can add an output but does not mix two
// inputs down.
bool MorayAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    return (in == mono && out == mono) || (in == stereo && out == stereo) || (in == mono && out == stereo);
}

//==============================================================================
void MorayAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Output channels are counted, since a mono input is copied to both outputs before the
    // compressor sees it.
    preparedChannels = getTotalNumOutputChannels();

    const juce::dsp::ProcessSpec spec { sampleRate,
                                        static_cast<juce::uint32> (juce::jmax (0, maximumExpectedSamplesPerBlock)),
                                        static_cast<juce::uint32> (preparedChannels) };
    compressor.prepare (spec);
    outputGain.prepare (spec);
    analyzer.prepare (sampleRate);

    // Preparing clears the statistics, a set handed over by a restore included.
    publishStatistics();
    // Comes after publishing: once the counts match, readers turn to the published set, which must
    // already be the cleared one.
    restoresTaken.store (restoresHandedOver.load());

    fastGrCoeff = CompressorControl::followerCoefficient (sampleRate, 0.06f);
    slowGrCoeff = CompressorControl::followerCoefficient (sampleRate, 0.3f);
    // Lies outside the release range of 10 to 1000 ms, so it marks that nothing has been applied
    // since this call.
    lastAppliedRelease = -1.0f;
    // Back to NaN, which equals nothing, so the next block hands on every value again.
    applied = {};
}

void MorayAudioProcessor::releaseResources() {}

void MorayAudioProcessor::reset()
{
    compressor.reset();
    outputGain.reset();
    fastGrEnvelope = slowGrEnvelope = 0.0f;
    gainReductionDb.store (0.0f);

    // Given again at the next block, as to a fresh instance.
    lastAppliedRelease = -1.0f;
    applied = {};
}

// Read once per block, so each later step works with the same values; a change arriving meanwhile
// waits for the next block.
MorayAudioProcessor::BlockParameters MorayAudioProcessor::readBlockParameters() const noexcept
{
    return { thresholdValue->load(), ratioValue->load(),     attackValue->load(),    releaseValue->load(),
             outputValue->load(),    isOn (autoMakeUpValue), isOn (autoReleaseValue) };
}

void MorayAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Decaying filter states can reach denormal numbers, which are slow to compute with on many
    // processors.
    juce::ScopedNoDenormals noDenormals;

    fixUpChannels (buffer);

    // Bad input from upstream must not poison the detector, Learn or the
    // meters. The same pass gives the block's input peak, all channels, after
    // the fix-up and before any processing.
    float inputPeak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        silenceNonFiniteSamples (buffer.getWritePointer (channel), buffer.getNumSamples(), inputPeak);

    const auto p = readBlockParameters();

    // Must precede the compressor, which works in place: Learn has to measure the input, not the
    // compressed signal. The settings also go in before processing, so they act on this same
    // block.
    runLearnCapture (buffer);
    applyCompressorSettings (p);
    updateControl (inputPeak, p);

    // A host buffer can hold more channels than were prepared; the extra ones are left out.
    const auto channels = static_cast<size_t> (juce::jmin (buffer.getNumChannels(), preparedChannels));
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), channels,
                                        static_cast<size_t> (buffer.getNumSamples()));
    juce::dsp::ProcessContextReplacing<float> context (block);
    compressor.process (context);
    outputGain.process (context);
}

void MorayAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Mono in, stereo out: the input on both outputs, as processing gives
    // them, where the framework's default would leave the second one silent.
    if (getTotalNumInputChannels() == 1 && getTotalNumOutputChannels() == 2 && buffer.getNumChannels() >= 2)
    {
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
        return;
    }

    juce::AudioProcessor::processBlockBypassed (buffer, midi);
}

void MorayAudioProcessor::applyCompressorSettings (const BlockParameters& p) noexcept
{
    // The compressor keeps what it was given, and prepare() recomputes its
    // coefficients for a new rate, so an unchanged value needs no call.
    if (! juce::exactlyEqual (p.threshold, applied.threshold))
        compressor.setThreshold (applied.threshold = p.threshold);

    // The assignment inside the call records the value as it is passed on. A ratio that stays at 4
    // for a hundred blocks reaches setRatio once.
    if (! juce::exactlyEqual (p.ratio, applied.ratio))
        compressor.setRatio (applied.ratio = p.ratio);

    if (! juce::exactlyEqual (p.attack, applied.attack))
        compressor.setAttack (applied.attack = p.attack);
}

// Output channels beyond the inputs may hold leftover data, so they are filled or cleared. With as
// many inputs as outputs the loop does nothing.
void MorayAudioProcessor::fixUpChannels (juce::AudioBuffer<float>& buffer) const noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numIn = getTotalNumInputChannels();
    const int numOut = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (int channel = numIn; channel < numOut; ++channel)
    {
        // Mono in, stereo out: both outputs carry the input into the compressor.
        if (numIn == 1 && getTotalNumOutputChannels() == 2)
            buffer.copyFrom (channel, 0, buffer, 0, 0, numSamples);
        else
            buffer.clear (channel, 0, numSamples);
    }
}

void MorayAudioProcessor::runLearnCapture (const juce::AudioBuffer<float>& buffer) noexcept
{
    // Read first: a start is rare, and a read costs less than a swap.
    if (learnStartRequested.load() && learnStartRequested.exchange (false))
    {
        // A capture that starts supersedes statistics restored just before it.
        const auto handedOver = restoresHandedOver.load();
        analyzer.reset();
        publishStatistics();
        restoresTaken.store (handedOver);
        learnFailed.store (false);
        learnActive.store (true);
    }
    else if (restoredStatisticsPending())
    {
        takeRestoredStatistics();
    }

    if (! learnActive.load())
        return;

    const int numSamples = buffer.getNumSamples();

    if (analyzer.samplesRemaining > 0 && numSamples > 0 && buffer.getNumChannels() > 0)
    {
        analyzer.captureBlock (buffer.getReadPointer (0), numSamples);
        publishStatistics();
    }

    if (analyzer.isCaptureComplete())
    {
        learnActive.store (false);
        if (! learnComplete.exchange (true))
            requestTick();
    }
}

// Tests for a difference rather than for a larger count, so the unsigned counter may wrap.
bool MorayAudioProcessor::restoredStatisticsPending() const noexcept
{
    return restoresHandedOver.load() != restoresTaken.load();
}

void MorayAudioProcessor::takeRestoredStatistics() noexcept
{
    // Read before the set itself. If a newer restore arrives in between, the counts still differ
    // afterwards and the next block looks again.
    const auto handedOver = restoresHandedOver.load();

    // A running capture owns the statistics: the restored set is dropped.
    if (! learnActive.load())
    {
        // Never wait for the restoring thread: if it is writing a newer set
        // right now, the next block takes that one.
        CaptureStatistics restored;
        if (! restoredStatistics.tryLoad (restored))
            return;

        analyzer.setStatistics (restored);
        publishStatistics();
    }

    // Reached when the set was adopted and when it was dropped, so either way it stops being
    // pending. The early return above skips this and keeps it pending.
    restoresTaken.store (handedOver);
}

// Belongs to the thread that owns the analyser; other threads read the copy.
void MorayAudioProcessor::publishStatistics() noexcept
{
    publishedStatistics.store (analyzer.getStatistics());
}

CaptureStatistics MorayAudioProcessor::currentStatistics() const noexcept
{
    return restoredStatisticsPending() ? restoredStatistics.load() : publishedStatistics.load();
}

int MorayAudioProcessor::currentRmsCount() const noexcept
{
    // May run on the audio thread, so it never waits for a restore under way
    // on another thread: the published set stands in until that is complete.
    // The published set's writer is the audio thread itself.
    CaptureStatistics s;
    if (restoredStatisticsPending() && restoredStatistics.tryLoad (s))
        return s.rmsCount;
    return publishedStatistics.load().rmsCount;
}

// Works once per block from a single peak, so the release and the output gain stay constant within
// a block.
void MorayAudioProcessor::updateControl (float inputPeak, const BlockParameters& p) noexcept
{
    using namespace CompressorControl;

    const float inputDb = gainToDb (inputPeak);
    inputLevelDb.store (inputDb);

    // An estimate from the input peak, threshold and ratio, because JUCE's compressor does not
    // report its own reduction.
    const float gainReduction = estimateGainReductionDb (inputDb, p.threshold, p.ratio);

    if (p.autoRelease)
    {
        // Two followers track the same reduction with different coefficients, and the release is
        // derived from the pair. They stand still while Auto Release is off.
        fastGrEnvelope = followGainReduction (fastGrEnvelope, gainReduction, fastGrCoeff);
        slowGrEnvelope = followGainReduction (slowGrEnvelope, gainReduction, slowGrCoeff);
        const float release = autoReleaseMs (fastGrEnvelope, slowGrEnvelope);

        // Small drifts are ignored to save recomputing coefficients. Both branches share
        // lastAppliedRelease, so after switching Auto Release the comparison is still with what
        // the compressor really holds.
        if (releaseNeedsUpdate (release, lastAppliedRelease, autoReleaseToleranceMs))
        {
            compressor.setRelease (release);
            lastAppliedRelease = release;
        }
    }
    else if (releaseNeedsUpdate (p.release, lastAppliedRelease, manualReleaseToleranceMs))
    {
        compressor.setRelease (p.release);
        lastAppliedRelease = p.release;
    }

    // Decibels add, so the manual output and the make-up fit in one gain stage: 3 dB and 4 dB give
    // 7 dB, a factor of about 2.24.
    float outputDb = p.output;

    if (p.autoMakeUp)
        outputDb += autoMakeUpDb (p.threshold, p.ratio);

    if (! juce::exactlyEqual (outputDb, applied.outputDb))
        outputGain.setGainLinear (dbToGain (applied.outputDb = outputDb));

    gainReductionDb.store (meterValue (gainReductionDb.load(), gainReduction));
}

//==============================================================================
void MorayAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // May run on the audio thread: compare and store atomics, nothing else.
    const bool fromRestore = restoringThread.load() == juce::Thread::getCurrentThreadId();

    if (parameterID == ParameterIds::compMode.getParamID() || parameterID == ParameterIds::playStyle.getParamID()
        || parameterID == ParameterIds::attackMode.getParamID())
    {
        if (! fromRestore && ! learnActive.load() && currentRmsCount() > 10 && ! suggestRequested.exchange (true))
            requestTick();
    }
    else if (parameterID == ParameterIds::threshold.getParamID() || parameterID == ParameterIds::ratio.getParamID()
             || parameterID == ParameterIds::attack.getParamID() || parameterID == ParameterIds::release.getParamID())
    {
        if (! fromRestore && ! suggesting.load() && ! derivedSettingSet.exchange (true))
            requestTick();
    }
    else if (parameterID == ParameterIds::learn.getParamID())
    {
        if (newValue > 0.5f)
        {
            learnStartRequested.store (true);
        }
        else
        {
            // Off before any block took the start (no audio running) cancels
            // it, or the next block would capture with the button showing Off.
            learnStartRequested.store (false);
            if (learnActive.load())
                learnActive.store (false);
        }
    }
}

void MorayAudioProcessor::timerCallback()
{
    if (learnComplete.load())
    {
        learnComplete.store (false);
        suggestSettings();

        if (auto* learn = apvts.getParameter (ParameterIds::learn.getParamID()))
            setValueAsOneEdit (*learn, 0.0f);
    }

    // A mode change re-derives the four settings Learn proposes, unless one of
    // them was set in the same period: a preset or a host sets them along
    // with the modes, and the values it sets stand.
    const bool setAlongside = derivedSettingSet.exchange (false);

    if (suggestRequested.exchange (false) && ! setAlongside)
        suggestSettings();

    // Nothing left to do: the timer sleeps until the next request.
    if (! learnComplete.load() && ! suggestRequested.load() && ! derivedSettingSet.load())
        stopTimer();
}

void MorayAudioProcessor::requestTick() noexcept
{
    // From any thread, the audio thread included, only the wake, which
    // neither locks nor allocates; the timer starts on the message thread.
    if (ticksAllowed.load())
        wake.wake();
}

void MorayAudioProcessor::startTickingIfIdle()
{
    if (! isTimerRunning())
        startTimer (processorTimerMs);
}

void MorayAudioProcessor::suggestSettings()
{
    const auto suggestion = deriveSuggestion (currentStatistics(), choiceIndex (compModeValue),
                                              choiceIndex (playStyleValue), choiceIndex (attackModeValue));

    if (! suggestion)
    {
        learnActive.store (false);
        learnFailed.store (true);
        return;
    }

    learnFailed.store (false);
    suggesting.store (true);
    writeParameter (ParameterIds::threshold, suggestion->threshold);
    writeParameter (ParameterIds::ratio, suggestion->ratio);
    writeParameter (ParameterIds::attack, suggestion->attack);
    writeParameter (ParameterIds::release, suggestion->release);
    suggesting.store (false);
}

// Takes a plain value, where the host expects 0..1: a ratio of 25 is clamped to 20 and sent as
// 1.0.
void MorayAudioProcessor::writeParameter (const juce::ParameterID& id, float plainValue)
{
    // convertTo0to1 snaps to the parameter's step and clamps to its range.
    if (auto* parameter = apvts.getParameter (id.getParamID()))
        setValueAsOneEdit (*parameter, parameter->convertTo0to1 (plainValue));
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's entry point for creating the plug-in; the caller takes ownership of the new
    // processor.
    return new MorayAudioProcessor();
}
