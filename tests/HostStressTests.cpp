// A hostile host, through the built bundle: random block sizes, automation
// of every parameter from two threads, state saved and restored from a
// third, Learn switched on and off, and the editor opened and closed on the
// message thread, all at once for a bounded time.

#include "host/MessagePump.h"
#include "support/AudioChecks.h"
#include "support/ExpectedWarnings.h"
#include "support/HostFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

TEST (HostStress, EverythingAtOnce)
{
    auto plugin = hosted::load (48000.0, 4096);
    ASSERT_NE (plugin, nullptr);

    // State calls from a third thread break the VST3 rule that they come from
    // the message thread, and JUCE's host and the plug-in's wrapper say so on
    // each call (and of the parameter restart it asks for from there). Those
    // warnings are expected here; any other assertion still fails the test.
    ExpectedWarnings stateCallWarnings ({ "juce_VST3PluginFormat.cpp:3307", "juce_VST3PluginFormat.cpp:3327",
                                          "juce_VST3PluginFormat.cpp:3985", "juce_audio_plugin_client_VST3.cpp:187" });

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, badBlocks { 0 };

    std::thread audio (
        [&]
        {
            std::mt19937 random (7);
            juce::AudioBuffer<float> buffer (2, 4096);
            juce::MidiBuffer midi;
            juce::int64 position = 0;
            while (running)
            {
                const int n = random() % 5 == 0 ? 4096 : 1 + static_cast<int> (random() % 4096);
                buffer.setSize (2, n, false, false, true);
                for (int i = 0; i < n; ++i, ++position)
                    buffer.setSample (0, i, 0.8f * std::sin (0.013f * static_cast<float> (position)));
                buffer.copyFrom (1, 0, buffer, 0, 0, n);
                plugin->processBlock (buffer, midi);

                if (! testing_support::allFinite (buffer))
                    ++badBlocks;
                ++blocks;
            }
        });

    auto& parameters = plugin->getParameters();
    auto automate = [&] (unsigned seed)
    {
        std::mt19937 random (seed);
        while (running)
        {
            auto* parameter = parameters[static_cast<int> (random() % static_cast<unsigned> (parameters.size()))];
            parameter->setValueNotifyingHost (static_cast<float> (random() % 1001) / 1000.0f);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    };
    std::thread automationA (automate, 11u), automationB (automate, 12u);

    std::thread state (
        [&]
        {
            while (running)
            {
                juce::MemoryBlock block;
                plugin->getStateInformation (block);
                plugin->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });

    // The message thread opens and closes the editor the whole time: for three
    // seconds, or longer until enough has happened (sanitized builds are slow).
    const auto start = juce::Time::getMillisecondCounter();
    int editorsOpened = 0;
    auto enoughDone = [&]
    {
        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        return elapsed > 60000 || (elapsed >= 3000 && editorsOpened >= 10 && blocks.load() >= 100);
    };
    while (! enoughDone())
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor != nullptr)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
            ++editorsOpened;
        }
        hosting::pumpMessages (60);
        if (editor != nullptr)
            plugin->editorBeingDeleted (editor.get());
        editor.reset();
        hosting::pumpMessages (20);
    }

    // JUCE's host takes the message manager's lock for state calls from other
    // threads, so the message loop keeps running until every thread is done.
    running = false;
    std::atomic<bool> joined { false };
    std::thread joiner (
        [&]
        {
            automationA.join();
            automationB.join();
            state.join();
            audio.join();
            joined = true;
        });
    ASSERT_TRUE (hosting::pumpMessagesUntil ([&] { return joined.load(); }, 20000));
    joiner.join();
    stateCallWarnings.finish();

    EXPECT_GE (blocks.load(), 100);
    EXPECT_EQ (badBlocks.load(), 0);
    EXPECT_GE (editorsOpened, 10);

    // The last values written are the ones the instance keeps and saves. A
    // mode change makes the plug-in re-derive the Learn settings at its next
    // tick, so the modes go first and the knobs after that.
    auto write = [&] (const char* name, const char* text)
    {
        auto* parameter = hosted::parameterNamed (*plugin, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (parameter->getValueForText (text));
    };
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    auto flush = [&]
    {
        // Host changes reach the processor with the next block.
        buffer.clear();
        plugin->processBlock (buffer, midi);
        hosting::pumpMessages (300);
    };

    // Learn on and off again, so the processor surely sees it switched off
    // whatever the host last cached, and any capture ends first.
    write ("Learn", "On");
    flush();
    write ("Learn", "Off");
    write ("Play Style", "PICK");
    flush();
    flush();

    const std::pair<const char*, const char*> last[] = {
        { "Threshold", "-17.5" }, { "Ratio", "3.3" },       { "Release", "250" },
        { "Learn", "Off" },       { "Play Style", "PICK" },
    };
    for (const auto& [name, text] : last)
        write (name, text);

    flush();

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    auto reopened = hosted::load();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    for (const auto& [name, text] : last)
        EXPECT_EQ (hosted::parameterNamed (*reopened, name)->getCurrentValueAsText(), text) << name;
}
