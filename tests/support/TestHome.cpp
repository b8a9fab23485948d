/*
 * Builds a private home folder, links the plug-in bundles into it and then redirects the
 * environment to it. The path functions all derive from the one folder that enter stores, so they
 * mean something only between enter and leave. A step that fails aborts the program, so no test
 * runs in a half-built home.
 */
#include "support/TestHome.h"

#include "host/ScratchFolder.h"

#include <cstdio>
#include <cstdlib>

namespace test_home
{
namespace
{
juce::File home;

void setVariable (const char* name, const juce::File& value)
{
    // The last argument makes setenv replace a value that is already there, so an inherited path
    // does not survive.
    if (setenv (name, value.getFullPathName().toRawUTF8(), 1) != 0)
    {
        std::fprintf (stderr, "cannot set %s for the test's home\n", name);
        std::abort();
    }
}

void makeFolder (const juce::File& folder)
{
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        std::abort();
    }
}

/** Links target at link, if the target is there (a program may run before
    a bundle it does not need is built). */
void linkIfBuilt (const juce::File& target, const juce::File& link)
{
    if (target.exists() && ! target.createSymbolicLink (link, true))
    {
        std::fprintf (stderr, "cannot link %s at %s\n", target.getFullPathName().toRawUTF8(),
                      link.getFullPathName().toRawUTF8());
        std::abort();
    }
}
} // namespace

juce::File underTest (const char* variable, const char* builtPath)
{
    // A variable set to an empty string counts as unset and gives the built path.
    const auto chosen = juce::SystemStats::getEnvironmentVariable (variable, {});
    return juce::File (chosen.isNotEmpty() ? chosen : juce::String (builtPath));
}

void enter()
{
    // Read before HOME changes: a relative or ~ path in them means the user's.
    const auto lv2 = underTest ("MORAY_TEST_LV2", MORAY_LV2_BUNDLE);
    const auto vst3 = underTest ("MORAY_TEST_VST3", MORAY_VST3_BUNDLE);
    const auto clap = underTest ("MORAY_TEST_CLAP", MORAY_CLAP_FILE);

    // Must come before the links, because lv2Bundle() and its siblings build their paths from
    // home.
    home = makeScratchFolder ("moray-test-home");
    for (const auto* sub : { ".lv2", ".vst3", ".clap", ".config", ".cache", ".local", ".local/share", ".local/state" })
        makeFolder (home.getChildFile (sub));

    linkIfBuilt (lv2, lv2Bundle());
    linkIfBuilt (vst3, vst3Bundle());
    linkIfBuilt (clap, clapFile());
    // LV2_PATH will name this folder alone, so the system's core vocabulary is reachable only
    // through a link here.
    linkIfBuilt (juce::File ("/usr/lib/lv2/core.lv2"), lv2Path().getChildFile ("core.lv2"));

    // setenv is not safe while other threads read the environment, so this has to happen before
    // any thread starts.
    setVariable ("HOME", home);
    setVariable ("XDG_CONFIG_HOME", home.getChildFile (".config"));
    setVariable ("XDG_CACHE_HOME", home.getChildFile (".cache"));
    setVariable ("XDG_DATA_HOME", home.getChildFile (".local/share"));
    setVariable ("XDG_STATE_HOME", home.getChildFile (".local/state"));
    setVariable ("LV2_PATH", lv2Path());
    setVariable ("VST3_PATH", home.getChildFile (".vst3"));
    setVariable ("CLAP_PATH", home.getChildFile (".clap"));
}

// Without an earlier enter, home is still the empty File and nothing is removed.
void leave()
{
    // Links are removed, never followed: the bundles they name stay.
    if (home != juce::File())
        removeScratchFolder (home);
}

juce::File folder()
{
    return home;
}

juce::File lv2Path()
{
    return home.getChildFile (".lv2");
}

juce::File lv2Bundle()
{
    return lv2Path().getChildFile ("Moray.lv2");
}

juce::File vst3Bundle()
{
    return home.getChildFile (".vst3/Moray.vst3");
}

juce::File clapFile()
{
    return home.getChildFile (".clap/Moray.clap");
}
} // namespace test_home
