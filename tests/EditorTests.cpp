// The editor bound to a live processor: layout, bindings, selectors, the AUTO
// state and the Learn workflow. Windows (the failure box) need an X server;
// the test command runs under Xvfb.

#include "editor/ModeSelector.h"
#include "host/MessagePump.h"
#include "support/EditorAccess.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct EditorFixture : ::testing::Test
{
    void SetUp() override { open(); }
    void TearDown() override { close(); }

    void open()
    {
        editor.reset (dynamic_cast<PluginEditor*> (h.processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        access = std::make_unique<PluginEditorTestAccess> (*editor);
    }

    void close()
    {
        access.reset();
        closeEditor();
        dismissAlerts();
    }

    /** As a host's wrapper does: the processor lets go of its editor first. */
    void closeEditor()
    {
        if (editor != nullptr)
            h.processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void tick() { editor->timerCallback(); }

    static std::vector<juce::AlertWindow*> alerts()
    {
        std::vector<juce::AlertWindow*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                found.push_back (alert);
        return found;
    }

    static void dismissAlerts()
    {
        for (auto* alert : alerts())
            alert->exitModalState (0);
        hosting::pumpMessages (20);
    }

    ProcessorHarness h;
    std::unique_ptr<PluginEditor> editor;
    std::unique_ptr<PluginEditorTestAccess> access;
};
} // namespace

TEST_F (EditorFixture, LaysOutTheControlTable)
{
    const std::pair<juce::Component*, juce::Rectangle<int>> table[] = {
        { &access->threshold(), { 33, 91, 116, 116 } },
        { &access->attack(), { 161, 91, 116, 116 } },
        { &access->release(), { 289, 91, 116, 116 } },
        { &access->ratio(), { 417, 91, 116, 116 } },
        { &access->output(), { 545, 91, 116, 116 } },
        { &access->attackMode(), { 181, 212, 75, 22 } },
        { &access->autoRelease(), { 326, 212, 41, 22 } },
        { &access->autoMakeUp(), { 582, 212, 41, 22 } },
        { &access->levelMeter(), { 59, 268, 220, 25 } },
        { &access->learn(), { 295, 255, 104, 35 } },
        { &access->gainReductionMeter(), { 415, 268, 220, 25 } },
        { &access->playStyle(), { 270, 299, 75, 22 } },
        { &access->compMode(), { 349, 299, 75, 22 } },
    };

    EXPECT_EQ (editor->getWidth(), 694);
    EXPECT_EQ (editor->getHeight(), 350);
    EXPECT_FALSE (editor->isResizable());

    for (const auto& [component, bounds] : table)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << component->getComponentID();

    const int levelX[] = { 44, 154, 190, 227, 245, 264 };
    const float levelP[] = { 0.0f, 0.5f, 0.666f, 0.833f, 0.916f, 1.0f };
    const int reductionX[] = { 400, 436, 473, 510, 546, 620 };
    const float reductionP[] = { 0.0f, 0.166f, 0.333f, 0.5f, 0.666f, 1.0f };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (PluginEditor::scaleLabelArea (59, levelP[i]).getX(), levelX[i]);
        EXPECT_EQ (PluginEditor::scaleLabelArea (415, reductionP[i]).getX(), reductionX[i]);
    }
    EXPECT_EQ (PluginEditor::scaleLabelArea (59, 0.666f).getCentreX(), 205);
}

TEST_F (EditorFixture, ControlsAreBoundToTheirParameters)
{
    EXPECT_EQ (access->compMode().getButtonText(), "NORMAL");
    EXPECT_EQ (access->playStyle().getButtonText(), "FINGER");
    EXPECT_EQ (access->attackMode().getButtonText(), "MEDIUM");
    EXPECT_EQ (access->learn().getComponentID(), "AiLearnBtn");
    EXPECT_EQ (access->autoRelease().getComponentID(), "AutoBtn");
    EXPECT_EQ (access->compMode().getName(), "COMP MODE");

    // Host to knob and knob to host.
    h.set (ParameterIds::threshold, -35.5f);
    EXPECT_DOUBLE_EQ (access->threshold().getValue(), -35.5);
    access->ratio().setValue (8.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (h.raw (ParameterIds::ratio), 8.0f);
    access->autoMakeUp().setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (h.raw (ParameterIds::autoMakeUp), 0.0f);
    h.set (ParameterIds::learn, 1.0f);
    EXPECT_TRUE (access->learn().getToggleState());

    // A host change of one mode shows at the next tick, on that selector only.
    h.set (ParameterIds::playStyle, 2.0f);
    EXPECT_EQ (access->playStyle().getButtonText(), "FINGER");
    tick();
    EXPECT_EQ (access->playStyle().getButtonText(), "PICK");
    EXPECT_EQ (access->compMode().getButtonText(), "NORMAL");
    EXPECT_EQ (access->attackMode().getButtonText(), "MEDIUM");
}

TEST_F (EditorFixture, WheelStepsAndMenuChoices)
{
    struct Case
    {
        int current;
        float deltaY;
        std::optional<int> target;
    };
    const Case cases[] = {
        { 1, 0.051f, 0 },           { 0, 1.0f, std::nullopt },   { 1, -0.051f, 2 },         { 2, -5.0f, std::nullopt },
        { 1, 0.05f, std::nullopt }, { 1, -0.05f, std::nullopt }, { 1, 0.0f, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ModeSelector::wheelTarget (c.current, 3, c.deltaY), c.target) << c.current << " " << c.deltaY;

    // Through the selector: one step per event, nothing passed on to the editor.
    struct WheelCatcher : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++caught; }
        int caught = 0;
    } parent;
    auto& selector = access->compMode();
    parent.addAndMakeVisible (selector);

    auto wheel = [&] (float deltaY)
    {
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent event (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &selector, &selector,
                                      juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 0, false);
        selector.mouseWheelMove (event, details);
    };

    wheel (0.2f);
    EXPECT_EQ (h.raw (ParameterIds::compMode), 0.0f);
    wheel (0.2f);
    EXPECT_EQ (h.raw (ParameterIds::compMode), 0.0f);
    for (int i = 0; i < 3; ++i)
        wheel (-0.2f);
    EXPECT_EQ (h.raw (ParameterIds::compMode), 2.0f);
    EXPECT_EQ (parent.caught, 0);
    tick();
    EXPECT_EQ (selector.getButtonText(), "HARD");

    const auto menu = ModeSelector::makeMenu (ParameterChoices::playStyle, 1);
    juce::PopupMenu::MenuItemIterator items (menu);
    juce::StringArray seen;
    while (items.next())
        seen.add (items.getItem().text + ":" + juce::String (items.getItem().itemID)
                  + (items.getItem().isTicked ? "*" : ""));
    EXPECT_EQ (seen.joinIntoString (","), "FINGER:1,SLAP:2*,PICK:3");
    EXPECT_EQ (ModeSelector::normalisedValue (1, 3), 0.5f);
    EXPECT_EQ (ModeSelector::menuOptions (selector).getStandardItemHeight(), 30);
    EXPECT_EQ (ModeSelector::menuOptions (selector).getTargetComponent(), &selector);
}

TEST_F (EditorFixture, AutoButtonsParkTheirKnobs)
{
    // Both AUTOs are on by default: the knobs show it at once, but stay
    // enabled until one of the listened parameters changes.
    EXPECT_TRUE (access->release().getProperties()["isAuto"]);
    EXPECT_TRUE (access->output().getProperties()["isAuto"]);
    EXPECT_TRUE (access->release().isEnabled());

    h.set (ParameterIds::learn, 1.0f);
    tick();
    EXPECT_FALSE (access->release().isEnabled());
    EXPECT_FALSE (access->output().isEnabled());

    h.set (ParameterIds::autoRelease, 0.0f);
    tick();
    EXPECT_TRUE (access->release().isEnabled());
    EXPECT_FALSE (static_cast<bool> (access->release().getProperties()["isAuto"]));
    EXPECT_FALSE (access->output().isEnabled());
    EXPECT_TRUE (access->output().getProperties()["isAuto"]);

    h.set (ParameterIds::autoMakeUp, 0.0f);
    tick();
    EXPECT_TRUE (access->output().isEnabled());
    EXPECT_TRUE (access->attack().isEnabled());
}

TEST_F (EditorFixture, LearnAnimatesThenReportsAFailureOnce)
{
    access->learn().triggerClick();
    ASSERT_TRUE (hosting::pumpMessagesUntil ([&] { return h.raw (ParameterIds::learn) == 1.0f; }, 500));
    h.processSilence();
    EXPECT_TRUE (h.access.learnActive());

    tick();
    EXPECT_TRUE (access->learnWasLit());

    // The capture ends with too little signal; the processor's timer fails it.
    h.access.analyzer().samplesRemaining = 0;
    h.processSilence();
    ASSERT_TRUE (hosting::pumpMessagesUntil ([&] { return alerts().size() == 1; }, 1000));

    auto* box = alerts().front();
    EXPECT_EQ (box->getName(), "Learning Failed");
    EXPECT_FALSE (h.processor.learnFailed);
    EXPECT_EQ (h.raw (ParameterIds::learn), 0.0f);

    // Later ticks add no second box, and the last one takes the arc away.
    hosting::pumpMessages (150);
    EXPECT_EQ (alerts().size(), 1u);
    EXPECT_FALSE (access->learnWasLit());
}

TEST_F (EditorFixture, FailureWithNoEditorIsReportedByTheNextOneAndClosesWithIt)
{
    close();
    h.processor.learnFailed = true;
    open();
    tick();
    EXPECT_FALSE (h.processor.learnFailed);
    EXPECT_TRUE (hosting::pumpMessagesUntil ([&] { return alerts().size() == 1; }, 1000));

    // The box belongs to the editor: it must not outlive the plug-in's code.
    access.reset();
    closeEditor();
    EXPECT_TRUE (hosting::pumpMessagesUntil ([&] { return alerts().empty(); }, 1000));
}

TEST_F (EditorFixture, OpeningAndClosingWhileAudioRuns)
{
    std::atomic<bool> running { true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (juce::int64 n = 0; running; ++n)
            {
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (0, i, 0.3f * std::sin (0.02f * static_cast<float> (n * 256 + i)));
                buffer.copyFrom (1, 0, buffer, 0, 0, 256);
                h.processor.processBlock (buffer, midi);
            }
        });

    h.set (ParameterIds::learn, 1.0f);
    for (int i = 0; i < 20; ++i)
    {
        close();
        hosting::pumpMessages (5);
        open();
        render (*editor);
        hosting::pumpMessages (5);
    }

    close(); // mid-capture
    running = false;
    audio.join();
    EXPECT_TRUE (h.access.learnActive() || h.access.learnComplete() || h.raw (ParameterIds::learn) == 0.0f);
}
