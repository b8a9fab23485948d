// Moray.lv2 as LV2 hosts read it, through lilv's own tools (Debian's
// lilv-utils). lilv's lv2apply and lv2bench cannot run it: they provide
// neither the options feature nor atom ports, which JUCE's LV2 plug-ins
// require; Ardour runs it instead (ArdourTests.cpp).

#include "host/Subprocess.h"

#include <gtest/gtest.h>

namespace
{
Subprocess lilv (const juce::StringArray& command)
{
    const auto bundle = juce::File (MORAY_LV2_BUNDLE);
    return Subprocess::run (command, { "LV2_PATH=" + bundle.getParentDirectory().getFullPathName() }, 60000);
}

int countOccurrences (const juce::String& text, const juce::String& what)
{
    int count = 0;
    for (int at = text.indexOf (what); at >= 0; at = text.indexOf (at + 1, what))
        ++count;
    return count;
}
} // namespace

TEST (HostLv2, TheBundleHoldsMorayAlone)
{
    const auto listed = lilv ({ "lv2ls" });
    ASSERT_TRUE (listed.exitedWith (0)) << listed.describe();
    EXPECT_EQ (listed.stdOut.trim(), MORAY_LV2_URI);
}

TEST (HostLv2, DescribesMorayItsPortsStateAndEditor)
{
    const auto info = lilv ({ "lv2info", MORAY_LV2_URI });
    ASSERT_TRUE (info.exitedWith (0)) << info.describe();
    const auto& text = info.stdOut;

    EXPECT_TRUE (text.contains ("Name:              Moray")) << text;
    EXPECT_TRUE (text.contains ("Author:            Cove Audio")) << text;

    // Stereo in, stereo out, as the VST3's default layout; hosts feed a mono
    // track into the first input and take the first output.
    EXPECT_EQ (countOccurrences (text, "lv2core#AudioPort\n\t\t             http://lv2plug.in/ns/lv2core#InputPort"),
               2);
    EXPECT_EQ (countOccurrences (text, "lv2core#AudioPort\n\t\t             http://lv2plug.in/ns/lv2core#OutputPort"),
               2);
    EXPECT_TRUE (text.contains ("Designation: http://lv2plug.in/ns/lv2core#latency")) << text;

    // The state travels with the host's session; the editor is an X11 UI.
    EXPECT_TRUE (text.contains ("http://lv2plug.in/ns/ext/state#interface")) << text;
    EXPECT_TRUE (text.contains ("http://lv2plug.in/ns/extensions/ui#X11UI")) << text;

    // What JUCE's LV2 plug-ins need from a host, stated so hosts can refuse early.
    for (const auto* feature : { "buf-size#boundedBlockLength", "options#options", "urid#map" })
        EXPECT_TRUE (text.contains (juce::String ("http://lv2plug.in/ns/ext/") + feature)) << feature;
}
