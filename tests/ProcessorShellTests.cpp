#include "support/ProcessorHarness.h"
#include "support/RealtimeWatch.h"

#include <gtest/gtest.h>

#include <thread>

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

TEST (ProcessorShell, ItsTimerRunsOnlyWhileARequestWaits)
{
    MorayAudioProcessor p;
    const auto settle = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    settle (200);
    EXPECT_FALSE (p.isTimerRunning()) << "idle, the processor's timer sleeps";

    // A setting from the audio thread (any thread but the message thread)
    // wakes it for the period that gathers edits made together; then it sleeps.
    std::thread audio ([&p] { p.apvts.getParameter ("threshold")->setValueNotifyingHost (0.25f); });
    audio.join();
    settle (10);
    EXPECT_TRUE (p.isTimerRunning());
    settle (200);
    EXPECT_FALSE (p.isTimerRunning());
}

TEST (ProcessorShell, AWakeDueWhenTheProcessorGoesRunsNothingOfIt)
{
    // The wake and a message that ends the processor, both waiting: the event
    // loop takes up both, and the message comes first. The wake's callback,
    // already in the loop's hands, must not touch the processor.
    auto* p = new MorayAudioProcessor();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    std::thread audio ([p] { p->apvts.getParameter ("threshold")->setValueNotifyingHost (0.3f); });
    audio.join();
    juce::MessageManager::callAsync ([&p] { delete std::exchange (p, nullptr); });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (p, nullptr);
}

TEST (ProcessorShell, DeclaresItsBuses)
{
    // What hosts see of the identity is checked through the bundle (HostContractTests).
    MorayAudioProcessor p;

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

    // A new capture clears a failure left from the last one, or the next
    // editor to open would report a "Learning Failed" that no longer applies.
    p.prepareToPlay (48000.0, 512);
    p.learnFailed = true;
    setParameter (p, ParameterIds::learn, 1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_TRUE (access.learnActive());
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

TEST (ProcessorShell, AParameterSetFromTheAudioThreadAllocatesNothingTheFirstTimeIncluded)
{
    if (! ScopedRealtimeWatch::watchesAllocations())
        GTEST_SKIP() << "this build cannot see allocations";

    // A host's automation, or an LV2 control port, sets each parameter on the
    // audio thread, through JUCE's parameter tree and its listeners, the open
    // editor's among them.
    MorayAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    std::thread audio (
        [&p]
        {
            for (auto* parameter : p.getParameters())
            {
                for (const float value : { 1.0f, 0.0f })
                {
                    ScopedRealtimeWatch watch (ScopedRealtimeWatch::Watching::allocations);
                    parameter->setValueNotifyingHost (value);
                    watch.stop();
                    EXPECT_EQ (watch.violations(), 0u)
                        << parameter->getName (100) << " to " << value << ": " << watch.report();
                }
            }
        });
    audio.join();
    p.editorBeingDeleted (editor.get());
}

TEST (ProcessorShell, TimerSuggestsAfterCaptureThenSwitchesLearnOff)
{
    MorayAudioProcessor p;
    MorayProcessorTestAccess access (p);

    setParameter (p, ParameterIds::learn, 1.0f);
    // A capture at -20 dB RMS, -6 dB peak, ten onsets averaging 8 ms.
    access.setStatistics ({ 0.01 * 48000, 48000, 0.501187f, 48000, 10, 80.0f });
    access.learnStartRequested() = false;
    access.learnComplete() = true;

    // Each write is one whole edit, so that hosts in touch or latch mode
    // record it as automation.
    {
        HostEditRecorder host (p);
        p.timerCallback();
        EXPECT_EQ (host.joined(), "+threshold,threshold,-threshold,+ratio,ratio,-ratio,+attack,attack,-attack,"
                                  "+release,release,-release,+learn,learn,-learn");
    }

    EXPECT_FALSE (access.learnComplete());
    EXPECT_EQ (p.apvts.getRawParameterValue ("learn")->load(), 0.0f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("threshold")->load(), -20.0f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("ratio")->load(), 3.1f); // 3.06 snapped to 0.1
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("attack")->load(), 8.0f);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("release")->load(), 195.0f);
    EXPECT_FALSE (p.learnFailed);
}
