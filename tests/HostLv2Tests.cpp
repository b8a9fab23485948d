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

/** The symbols of the audio ports lv2info lists with this direction
    ("InputPort" or "OutputPort"), in port order. lv2info prints a port's
    types in no fixed order, so each port's lines are read as a whole. */
juce::StringArray audioPorts (const juce::String& lv2infoText, const juce::String& direction)
{
    juce::StringArray symbols;
    juce::String types, symbol;
    const auto endPort = [&]
    {
        if (types.contains ("lv2core#AudioPort") && types.contains ("lv2core#" + direction))
            symbols.add (symbol);
        types = symbol = {};
    };

    for (const auto& line : juce::StringArray::fromLines (lv2infoText))
    {
        const auto trimmed = line.trim();
        if (trimmed.startsWith ("Port ") && trimmed.endsWithChar (':'))
            endPort();
        else if (trimmed.startsWith ("Symbol:"))
            symbol = trimmed.fromFirstOccurrenceOf (":", false, false).trim();
        else if (trimmed.startsWith ("Type:") || trimmed.startsWith ("http://lv2plug.in/ns/lv2core#"))
            types << trimmed << ' ';
    }
    endPort();
    return symbols;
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
    EXPECT_EQ (audioPorts (text, "InputPort"), juce::StringArray ({ "audio_in_1", "audio_in_2" })) << text;
    EXPECT_EQ (audioPorts (text, "OutputPort"), juce::StringArray ({ "audio_out_1", "audio_out_2" })) << text;
    EXPECT_TRUE (text.contains ("Designation: http://lv2plug.in/ns/lv2core#latency")) << text;

    // The state travels with the host's session; the editor is an X11 UI.
    EXPECT_TRUE (text.contains ("http://lv2plug.in/ns/ext/state#interface")) << text;
    EXPECT_TRUE (text.contains ("http://lv2plug.in/ns/extensions/ui#X11UI")) << text;

    // What JUCE's LV2 plug-ins need from a host, stated so hosts can refuse early.
    for (const auto* feature : { "buf-size#boundedBlockLength", "options#options", "urid#map" })
        EXPECT_TRUE (text.contains (juce::String ("http://lv2plug.in/ns/ext/") + feature)) << feature;
}
