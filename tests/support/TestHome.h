#pragma once

#include <juce_core/juce_core.h>

/** Each test program runs in a home folder of its own, so that it tests the
    bundles under test and nothing a user has installed.

    Hosts look for plug-ins in the user's home first (~/.lv2, ~/.vst3, ~/.clap), then
    in the system's folders, and most of them take the first copy of a
    plug-in they find: JUCE's LV2 hosting, lilv and every host built on it,
    Audacity. So the private home holds the bundles under test, linked as a
    user install would place them, LV2_PATH, VST3_PATH and CLAP_PATH name those folders
    alone, and the XDG folders lie inside it. Whatever is in the user's home
    or on the system (another Moray, an older one, one that cannot load) is
    then never the first copy any host meets. Every program a test starts
    inherits this environment.

    The bundles under test are this build's, or those that MORAY_TEST_VST3,
    MORAY_TEST_LV2 and MORAY_TEST_CLAP name (CI passes the packaged ones).
*/
namespace test_home
{
/** Creates the home (under the temporary folder, unique to this process),
    links the bundles under test into it and points the environment at it.
    Call first thing in main, before JUCE starts; a failure ends the program.
*/
void enter();

/** Removes the home again. */
void leave();

/** The home's folder. */
juce::File folder();

/** The Moray.lv2 under test, as the home holds it (~/.lv2/Moray.lv2). */
juce::File lv2Bundle();

/** The Moray.vst3 under test, as the home holds it (~/.vst3/Moray.vst3). */
juce::File vst3Bundle();

/** The Moray.clap under test, as the home holds it (~/.clap/Moray.clap). */
juce::File clapFile();

/** The LV2 folder hosts search (LV2_PATH): the bundle under test and the
    LV2 vocabulary (Debian's lv2-dev), which names the plug-in classes. */
juce::File lv2Path();

/** A file under test: the one the environment variable names, else this
    build's. */
juce::File underTest (const char* variable, const char* builtPath);
} // namespace test_home
