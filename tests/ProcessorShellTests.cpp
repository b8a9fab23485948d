#include "support/ProcessorAccess.h"
#include "support/RealtimeWatch.h"

#include <gtest/gtest.h>

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;

Layout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    Layout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

void setParameter (MorayAudioProcessor& p, const juce::ParameterID& id, float normalised)
{
    p.apvts.getParameter (id.getParamID())->setValueNotifyingHost (normalised);
}
} // namespace

TEST (ProcessorShell, DeclaresItsBusesAndStartsItsTimer)
{
    // What hosts see of the identity is checked through the bundle (HostContractTests).
    MorayAudioProcessor p;
    EXPECT_TRUE (p.isTimerRunning());

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST (ProcessorShell, AcceptsExactlyThreeLayouts)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto disabled = juce::AudioChannelSet::disabled();
    const auto surround = juce::AudioChannelSet::create5point1();

    struct Case
    {
        juce::AudioChannelSet in, out;
        bool accepted;
    };

    const Case cases[] = {
        { mono, mono, true },        { stereo, stereo, true },      { mono, stereo, true },
        { stereo, mono, false },     { disabled, stereo, false },   { disabled, mono, false },
        { stereo, disabled, false }, { surround, surround, false }, { mono, surround, false },
    };

    MorayAudioProcessor p;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        EXPECT_EQ (p.isBusesLayoutSupported (layoutOf (c.in, c.out)), c.accepted);
    }
}

TEST (ProcessorShell, ListenerRaisesOnlyItsOwnFlags)
{
    MorayAudioProcessor p;
    MorayProcessorTestAccess access (p);

    // Plain parameters raise nothing.
    for (const auto* id :
         { &ParameterIds::threshold, &ParameterIds::output, &ParameterIds::ratio, &ParameterIds::autoRelease })
        setParameter (p, *id, 0.3f);

    EXPECT_FALSE (access.learnStartRequested());
    EXPECT_FALSE (access.suggestRequested());
    EXPECT_FALSE (access.learnActive());

    // A mode change asks for a suggestion only once a usable capture exists.
    setParameter (p, ParameterIds::compMode, 1.0f);
    EXPECT_FALSE (access.suggestRequested());

    access.setStatistics ({ 0.0, 0, 0.0f, 11, 0, 0.0f });
    setParameter (p, ParameterIds::playStyle, 0.5f);
    EXPECT_TRUE (access.suggestRequested().exchange (false));

    access.learnActive() = true;
    setParameter (p, ParameterIds::attackMode, 0.0f);
    EXPECT_FALSE (access.suggestRequested());

    // Learn off stops a running capture; Learn on requests a start.
    setParameter (p, ParameterIds::learn, 1.0f);
    EXPECT_TRUE (access.learnStartRequested());
    setParameter (p, ParameterIds::learn, 0.0f);
    EXPECT_FALSE (access.learnActive());
    EXPECT_FALSE (p.learnFailed);
}

TEST (ProcessorShell, ListenerIsRealTimeSafe)
{
    // Hosts may automate from the audio thread, where the listener then runs.
    MorayAudioProcessor p;
    MorayProcessorTestAccess access (p);
    juce::StringArray ids;
    for (auto* parameter : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            ids.add (withId->paramID);
    ASSERT_EQ (ids.size(), 11);

    for (const int captured : { 0, 11 })
        for (const bool capturing : { false, true })
        {
            access.setStatistics ({ 0.0, 0, 0.0f, captured, 0, 0.0f });
            access.learnActive() = capturing;
            for (const auto& id : ids)
                for (const float value : { 0.0f, 1.0f })
                {
                    ScopedRealtimeWatch watch;
                    p.parameterChanged (id, value);
                    watch.stop();
                    EXPECT_EQ (watch.violations(), 0u) << id << ": " << watch.report();
                }
        }
}

TEST (ProcessorShell, TimerSuggestsAfterCaptureThenSwitchesLearnOff)
{
    MorayAudioProcessor p;
    MorayProcessorTestAccess access (p);

    struct Recorder : juce::AudioProcessorListener
    {
        juce::StringArray changes;
        juce::AudioProcessor* processor = nullptr;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            changes.add (
                dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[index])->getParameterID());
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } recorder;
    recorder.processor = &p;

    setParameter (p, ParameterIds::learn, 1.0f);
    // A capture at -20 dB RMS, -6 dB peak, ten onsets averaging 8 ms.
    access.setStatistics ({ 0.01 * 48000, 48000, 0.501187f, 48000, 10, 80.0f });
    access.learnStartRequested() = false;
    access.learnComplete() = true;

    p.addListener (&recorder);
    p.timerCallback();
    p.removeListener (&recorder);

    EXPECT_EQ (recorder.changes.joinIntoString (","), "threshold,ratio,attack,release,learn");
    EXPECT_FALSE (access.learnComplete());
    EXPECT_EQ (p.apvts.getRawParameterValue ("learn")->load(), 0.0f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("threshold")->load(), -20.0f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("ratio")->load(), 3.1f); // 3.06 snapped to 0.1
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("attack")->load(), 8.0f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("release")->load(), 195.0f);
    EXPECT_FALSE (p.learnFailed);
}

TEST (ProcessorShell, MonoInStereoOutDuplicatesTheInput)
{
    MorayAudioProcessor p;
    ASSERT_TRUE (p.setBusesLayout (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    p.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 0.001f * static_cast<float> (i % 7));
    buffer.setSample (1, 3, 0.9f); // whatever the host left there is overwritten

    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << "sample " << i;
    EXPECT_GT (buffer.getMagnitude (0, 0, 64), 0.0f);
}
