// The standalone app, run as a user starts it.

#include "support/XWindows.h"

#include <gtest/gtest.h>

TEST (Standalone, StartsAndShowsItsWindowWithoutAnAudioDevice)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String()) << "run under xvfb-run";

    const juce::File app (MORAY_STANDALONE);
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (app.getFullPathName(), 0));

    bool windowShown = false;
    // Generous: the sanitized builds start slowly on a busy machine.
    for (int tries = 0; tries < 300 && ! windowShown; ++tries)
    {
        juce::Thread::sleep (100);
        windowShown = programShowsWindow (app, "Moray");
    }

    juce::Thread::sleep (2000);
    const bool running = child.isRunning();
    child.kill();

    EXPECT_TRUE (windowShown);
    EXPECT_TRUE (running) << child.readAllProcessOutput();
}
