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
/** How long a test waits for the message loop to bring what it expects: it
    goes on the moment it comes, and the sanitizer builds, running several
    tests at once, can take seconds.
*/
constexpr int patienceMs = 10000;

struct EditorFixture : ::testing::Test
{
    void SetUp() override { open(); }

    void TearDown() override
    {
        // A menu a failed test left open would outlive the editor it belongs to.
        juce::PopupMenu::dismissAllActiveMenus();
        close();
    }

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

    /** Puts the editor on the desktop with the keyboard focus, as a host's
        window holds it: JUCE closes at once a popup menu whose process has
        no focused window.
    */
    void focusEditorWindow()
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
        const auto focused = hosting::pumpMessagesUntil (
            [this]
            {
                auto* peer = editor->getPeer();
                if (peer != nullptr && ! peer->isFocused())
                    peer->grabFocus();
                return peer != nullptr && peer->isFocused() && juce::Process::isForegroundProcess();
            },
            patienceMs);
        ASSERT_TRUE (focused);
    }

    static std::vector<juce::AlertWindow*> alerts()
    {
        std::vector<juce::AlertWindow*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                found.push_back (alert);
        return found;
    }

    /** The open popup menu's window: JUCE names it "menu". */
    static juce::Component* menuWindow()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (desktop.getComponent (i)->getName() == "menu")
                return desktop.getComponent (i);
        return nullptr;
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

    EXPECT_EQ (PluginEditor::scaleLabelArea (59, 0.666f).getCentreX(), 205);
}

TEST_F (EditorFixture, MeterScalesArePaintedOverTheirMeters)
{
    // Without the background image the editor paints a plain fill, on which
    // only the scale labels are brighter in rows 254..265, apart from the
    // LEARN button between the two meters. The faint minus signs count.
    const juce::Colour fill (0xff1e2328);
    access->background() = {};
    const auto image = render (*editor);
    const auto learn = access->learn().getBounds();

    auto hasInk = [&] (int x)
    {
        if (x >= learn.getX() && x < learn.getRight())
            return false;
        for (int y = 254; y < 266; ++y)
            if (image.getPixelAt (x, y).getBrightness() > fill.getBrightness() + 0.1f)
                return true;
        return false;
    };

    // Runs of inked columns, a gap of more than three columns between two labels.
    std::vector<juce::Range<int>> labels;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        if (! hasInk (x))
            continue;
        if (! labels.empty() && x - labels.back().getEnd() <= 3)
            labels.back().setEnd (x + 1);
        else
            labels.push_back ({ x, x + 1 });
    }

    // "-60" to "0" over the level meter, "30" to "0" over the reduction meter.
    const int centres[] = { 59, 169, 205, 242, 260, 279, 415, 451, 488, 525, 561, 635 };
    ASSERT_EQ (labels.size(), std::size (centres));
    for (size_t i = 0; i < labels.size(); ++i)
        EXPECT_NEAR ((labels[i].getStart() + labels[i].getEnd()) / 2.0, centres[i], 2.0)
            << "label " << i << " inked from " << labels[i].getStart() << " to " << labels[i].getEnd();

    // Each scale spans its meter from end to end.
    EXPECT_EQ (access->levelMeter().getX(), centres[0]);
    EXPECT_EQ (access->levelMeter().getRight(), centres[5]);
    EXPECT_EQ (access->gainReductionMeter().getX(), centres[6]);
    EXPECT_EQ (access->gainReductionMeter().getRight(), centres[11]);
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

    // A step is one whole edit, so that hosts in touch or latch mode record it.
    HostEditRecorder host (h.processor);
    wheel (0.2f);
    EXPECT_EQ (host.joined(), "+compMode,compMode,-compMode");
    EXPECT_EQ (h.raw (ParameterIds::compMode), 1.0f);

    const auto menu = ModeSelector::makeMenu (ParameterChoices::playStyle, 1);
    juce::PopupMenu::MenuItemIterator items (menu);
    juce::StringArray seen;
    while (items.next())
        seen.add (items.getItem().text + ":" + juce::String (items.getItem().itemID)
                  + (items.getItem().isTicked ? "*" : ""));
    EXPECT_EQ (seen.joinIntoString (","), "FINGER:1,SLAP:2*,PICK:3");
}

TEST_F (EditorFixture, ClickMenuChoosesAModeAsOneEdit)
{
    auto& selector = access->playStyle();

    auto openMenu = [&]
    {
        selector.triggerClick();
        hosting::pumpMessagesUntil ([] { return menuWindow() != nullptr; }, patienceMs);
        return menuWindow();
    };

    // The menu's items as the accessibility tree reports them: text, height,
    // and whether it is the highlighted one.
    struct Item
    {
        juce::String text;
        int height;
        bool highlighted;
    };
    auto itemsOf = [] (juce::Component& menu)
    {
        std::vector<Item> items;
        for (auto* child : menu.getChildren())
            if (auto* handler = child->getAccessibilityHandler())
                items.push_back ({ handler->getTitle(), child->getHeight(), handler->getCurrentState().isSelected() });
        return items;
    };
    auto highlighted = [&] (juce::Component& menu)
    {
        for (const auto& item : itemsOf (menu))
            if (item.highlighted)
                return item.text;
        return juce::String();
    };

    focusEditorWindow();
    HostEditRecorder host (h.processor);
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);

    juce::StringArray texts;
    for (const auto& item : itemsOf (*menu))
    {
        texts.add (item.text);
        EXPECT_EQ (item.height, ModeSelector::menuItemHeight) << item.text;
    }
    EXPECT_EQ (texts.joinIntoString (","), "FINGER,SLAP,PICK");

    for (int i = 0; i < 4 && highlighted (*menu) != "SLAP"; ++i)
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    ASSERT_EQ (highlighted (*menu), "SLAP");
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    ASSERT_TRUE (hosting::pumpMessagesUntil ([] { return menuWindow() == nullptr; }, patienceMs));
    EXPECT_EQ (h.raw (ParameterIds::playStyle), 1.0f);
    EXPECT_EQ (host.joined(), "+playStyle,playStyle,-playStyle");
    tick();
    EXPECT_EQ (selector.getButtonText(), "SLAP");

    // Escape dismisses the menu: nothing is chosen, nothing written.
    host.events.clear();
    menu = openMenu();
    ASSERT_NE (menu, nullptr);
    menu->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (hosting::pumpMessagesUntil ([] { return menuWindow() == nullptr; }, patienceMs));
    hosting::pumpMessages (20);
    EXPECT_EQ (h.raw (ParameterIds::playStyle), 1.0f);
    EXPECT_EQ (host.joined(), "");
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

    // A host switches AUTO from its own thread: the knob follows at the next
    // tick, before the button's attachment has caught up, each time.
    for (const float on : { 1.0f, 0.0f, 1.0f })
    {
        std::thread ([this, on] { h.set (ParameterIds::autoRelease, on); }).join();
        tick();
        EXPECT_EQ (static_cast<bool> (access->release().getProperties()["isAuto"]), on > 0.5f);
        EXPECT_EQ (access->release().isEnabled(), on < 0.5f);
    }
}

TEST_F (EditorFixture, LearnAnimatesThenReportsAFailureOnce)
{
    access->learn().triggerClick();
    ASSERT_TRUE (hosting::pumpMessagesUntil ([&] { return h.raw (ParameterIds::learn) == 1.0f; }, patienceMs));
    h.processSilence();
    EXPECT_TRUE (h.access.learnActive());

    tick();
    EXPECT_TRUE (access->learnWasLit());

    // The capture ends with too little signal; the processor's timer fails it
    // and switches Learn off.
    h.access.analyzer().samplesRemaining = 0;
    h.processSilence();
    h.processor.timerCallback();
    ASSERT_TRUE (h.processor.learnFailed);

    // The editor's next tick reports it and switches Learn off itself, as one
    // whole edit.
    {
        HostEditRecorder host (h.processor);
        tick();
        EXPECT_EQ (host.joined(), "+learn,learn,-learn");
    }
    ASSERT_TRUE (hosting::pumpMessagesUntil ([&] { return alerts().size() == 1; }, patienceMs));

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
    EXPECT_TRUE (hosting::pumpMessagesUntil ([&] { return alerts().size() == 1; }, patienceMs));

    // The box belongs to the editor: it must not outlive the plug-in's code.
    access.reset();
    closeEditor();
    EXPECT_TRUE (hosting::pumpMessagesUntil ([&] { return alerts().empty(); }, patienceMs));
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
                // The second channel only: the meters move, but the capture,
                // which listens to the first, never ends.
                buffer.clear (0, 0, 256);
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (1, i, 0.3f * std::sin (0.02f * static_cast<float> (n * 256 + i)));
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

    // Opening and closing the editor leaves Learn and its capture alone.
    EXPECT_TRUE (h.access.learnActive());
    EXPECT_EQ (h.raw (ParameterIds::learn), 1.0f);
}
