// The Learn hand-over between the audio thread, the listener and the timer,
// with a real message loop driving the processor's timer.

#include "host/MessagePump.h"
#include "plugin/FactoryPresets.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
/** Records the identifiers of parameter changes in the order the host sees them. */
struct HostRecorder : juce::AudioProcessorListener
{
    explicit HostRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        const juce::ScopedLock lock (mutex);
        changes.add (dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->getParameterID());
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::String joined()
    {
        const juce::ScopedLock lock (mutex);
        return changes.joinIntoString (",");
    }

    juce::AudioProcessor& processor;
    juce::CriticalSection mutex;
    juce::StringArray changes;
};

auto sine (double sampleRate)
{
    return [=] (int channel, juce::int64 i)
    { return channel == 0 ? 0.1f * std::sin (6.2831853f * 1000.0f * static_cast<float> (i / sampleRate)) : 0.0f; };
}

void runCapture (ProcessorHarness& h)
{
    h.set (ParameterIds::learn, 1.0f);
    for (int b = 0; b < 750; ++b)
        h.processBlock (sine (h.rate));
    ASSERT_TRUE (h.access.learnComplete());
}
} // namespace

TEST (LearnWorkflow, CompletedCaptureWritesSettingsThenSwitchesLearnOff)
{
    ProcessorHarness h;
    runCapture (h);

    HostRecorder host (h.processor);
    ASSERT_TRUE (hosting::pumpMessagesUntil ([&] { return h.raw (ParameterIds::learn) == 0.0f; }, 200));
    hosting::pumpMessages (50);

    EXPECT_EQ (host.joined(), "threshold,ratio,attack,release,learn");
    EXPECT_FALSE (h.processor.learnFailed);
    EXPECT_FALSE (h.access.learnActive());

    // A -20 dBFS-peak sine: RMS about -23 dB and a crest of about 3 dB. The
    // 2 kHz ripple of its rectified envelope registers as onsets while the
    // tone's own start is still in the 200 ms history, each timed from that
    // start: 399 onsets averaging 30.76 ms.
    EXPECT_NEAR (h.raw (ParameterIds::threshold), -23.0f, 0.15f);
    EXPECT_FLOAT_EQ (h.raw (ParameterIds::ratio), 2.0f);
    EXPECT_FLOAT_EQ (h.raw (ParameterIds::attack), 30.8f);
    EXPECT_FLOAT_EQ (h.raw (ParameterIds::release), 390.0f);
}

TEST (LearnWorkflow, WeakCaptureRaisesTheFailureAndChangesNothing)
{
    ProcessorHarness h;
    h.set (ParameterIds::learn, 1.0f);
    h.processSilence();
    ASSERT_TRUE (h.access.learnActive());

    // The capture ends with too little counted signal.
    h.access.analyzer().samplesRemaining = 0;
    h.processSilence();
    ASSERT_TRUE (h.access.learnComplete());

    HostRecorder host (h.processor);
    ASSERT_TRUE (hosting::pumpMessagesUntil ([&] { return h.processor.learnFailed.load(); }, 200));
    hosting::pumpMessages (50);

    EXPECT_EQ (host.joined(), "learn");
    EXPECT_EQ (h.raw (ParameterIds::threshold), -20.0f);
    EXPECT_EQ (h.raw (ParameterIds::learn), 0.0f);
    EXPECT_FALSE (h.access.learnActive());
}

TEST (LearnWorkflow, ModeChangeRerunsTheSuggestionOverTheUsersKnob)
{
    ProcessorHarness h;
    runCapture (h);
    hosting::pumpMessagesUntil ([&] { return h.raw (ParameterIds::learn) == 0.0f; }, 200);
    ASSERT_EQ (h.raw (ParameterIds::release), 390.0f);

    // The user moves a knob, then, a moment later, picks SLAP: the suggestion
    // overrides the knob.
    h.set (ParameterIds::release, 500.0f);
    hosting::pumpMessages (100);
    h.set (ParameterIds::playStyle, 1.0f);
    EXPECT_TRUE (hosting::pumpMessagesUntil ([&] { return h.raw (ParameterIds::release) == 150.0f; }, 200));
    EXPECT_EQ (h.raw (ParameterIds::ratio), 2.0f);
}

TEST (LearnWorkflow, APresetSetThroughTheHostsControlsKeepsItsValues)
{
    ProcessorHarness h;
    runCapture (h);
    hosting::pumpMessagesUntil ([&] { return h.raw (ParameterIds::learn) == 0.0f; }, 200);
    ASSERT_EQ (h.raw (ParameterIds::release), 390.0f);

    // A host applies a preset through its controls, all eleven at once, from
    // its audio thread: the modes come with their own settings, which stand.
    const auto* preset = findFactoryPreset ("Slap Tight");
    ASSERT_NE (preset, nullptr);
    std::thread (
        [&h, preset]
        {
            for (const auto& [id, value] : preset->parameterValues())
                h.set (juce::ParameterID { id, 1 }, value);
        })
        .join();
    hosting::pumpMessages (200);
    for (const auto& [id, value] : preset->parameterValues())
        EXPECT_NEAR (h.raw (juce::ParameterID { id, 1 }), value, 1.0e-4f) << id;

    // The take is still held: a mode changed on its own later re-derives.
    h.set (ParameterIds::playStyle, 0.0f);
    EXPECT_TRUE (hosting::pumpMessagesUntil ([&] { return h.raw (ParameterIds::release) != 80.0f; }, 200))
        << "FINGER re-derives Slap Tight's 80 ms";
}

TEST (LearnWorkflow, BothTimerActionsInOneTickGiveTheSameResult)
{
    ProcessorHarness h;
    runCapture (h);
    h.access.suggestRequested() = true;

    HostRecorder host (h.processor);
    h.processor.timerCallback();

    EXPECT_EQ (host.joined(), "threshold,ratio,attack,release,learn,threshold,ratio,attack,release");
    EXPECT_FALSE (h.access.suggestRequested());
    EXPECT_EQ (h.raw (ParameterIds::release), 390.0f);
}
