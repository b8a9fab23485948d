#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

namespace
{
// A bare X server raises harmless errors (BadAtom and the like) when JUCE
// opens windows; Xlib's default handler would end the process for them.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    test_home::enter();

    XInitThreads();
    XSetErrorHandler (ignoreXError);

    // Timers, async updates and hosted plug-ins need JUCE's message manager on
    // this thread, as in a host.
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    test_home::leave();
    return result;
}
