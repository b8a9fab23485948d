// Moray's window as hosts open it, through the bare VST3 interfaces in the
// orders Ardour 7.3 follows: the look of the Release and Output knobs (lit,
// or parked while their AUTO is on) from the first paint, read off the
// window's pixels on the X display; and opening or closing it edits nothing.

#include "support/EditorPixels.h"
#include "support/ExpectedWarnings.h"
#include "support/HostFixture.h"
#include "support/Vst3Module.h"
#include "support/Vst3Window.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/vstspeaker.h>

#include <functional>

namespace
{
using namespace Steinberg;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

using editor_pixels::litPixels;
using editor_pixels::outputKnob;
using editor_pixels::releaseKnob;

/** A state of Moray's with AUTO release off and AUTO make-up on. */
juce::MemoryBlock autoReleaseOffState (const Vst3Module& module)
{
    Vst3Processor source (module, Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono, sampleRate, blockSize);
    const auto id = source.parameterId ("Auto Release");
    if (! source.isReady() || id < 0)
        return {};
    source.getController().setParamNormalized (static_cast<Vst::ParamID> (id), 0.0);
    return source.state();
}

/** Hands the component's state to the controller, as Ardour does after
    creating the two. */
void synchroniseStates (Vst3Processor& plugin)
{
    plugin.restore (plugin.state());
}
} // namespace

TEST (HostWindow, ReleaseAndOutputShowTheirAutoStateFromTheFirstPaintInArdoursOrders)
{
    ASSERT_NE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}), juce::String()) << "run under xvfb-run";
    Vst3Module module (hosted::bundle());
    ASSERT_TRUE (module.isOpen()) << module.error();
    const auto releaseOff = autoReleaseOffState (module);
    ASSERT_FALSE (releaseOff.isEmpty());

    using HostStep = std::function<void (Vst3Processor&)>;
    using WindowStep = std::function<void (Vst3Processor&, Vst3Window&)>;
    const auto restoreReleaseOff = [&] (Vst3Processor& plugin) { ASSERT_EQ (plugin.restore (releaseOff), kResultOk); };
    const auto sendAutoValuesAgain = [] (Vst3Processor& plugin, Vst3Window&)
    {
        for (const auto* title : { "Auto Release", "Auto MakeUp" })
        {
            const auto id = static_cast<Vst::ParamID> (plugin.parameterId (title));
            plugin.getController().setParamNormalized (id, plugin.value (id));
        }
    };
    const auto closeAndOpenAgain = [] (Vst3Processor&, Vst3Window& window)
    {
        window.remove();
        window.pump (200);
        ASSERT_TRUE (window.attach());
    };

    const struct
    {
        const char* order;
        HostStep beforeView, beforeAttach;
        WindowStep afterAttach;
        bool releaseLit;
    } orders[] = {
        // Inserted: Ardour creates the view as soon as it asks whether Moray
        // has an editor, long before it opens a window and hands over its run
        // loop.
        { "inserted, then opened", {}, {}, {}, false },
        { "reopened with AUTO release off, then opened", restoreReleaseOff, {}, {}, true },
        { "view created, the session's state restored, then opened", {}, restoreReleaseOff, {}, true },
        { "opened, then the AUTO values sent again", {}, {}, sendAutoValuesAgain, false },
        { "opened, closed and opened again", {}, {}, closeAndOpenAgain, false },
        { "reopened with AUTO release off, opened, closed and opened again",
          restoreReleaseOff,
          {},
          closeAndOpenAgain,
          true },
    };

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.order);

        // Once a view that was given the host's run loop closes, JUCE's plug-in
        // code services no messages until the last instance goes, and then
        // shuts down with the mouse move the closing window left pending, which
        // its debug builds assert on (release builds drop it). Only that.
        ExpectedWarnings closedViewsMouseMove ({ "JUCE Assertion failure in juce_AsyncUpdater.cpp" });
        RecordingComponentHandler host;
        Vst3Processor plugin (module, Vst::SpeakerArr::kMono, Vst::SpeakerArr::kMono, sampleRate, blockSize, &host);
        ASSERT_TRUE (plugin.isReady());
        synchroniseStates (plugin);
        if (order.beforeView)
            order.beforeView (plugin);

        Vst3Window window (plugin.getController());
        ASSERT_TRUE (window.hasView());
        if (order.beforeAttach)
            order.beforeAttach (plugin);
        ASSERT_TRUE (window.attach());
        const auto paint = [&]
        { return editor_pixels::firstPaint ([&] { return window.capture(); }, [&] (int ms) { window.pump (ms); }); };
        std::vector<juce::Image> shown { paint() };
        if (order.afterAttach)
        {
            order.afterAttach (plugin, window);
            shown.push_back (paint());
        }
        window.pump (500);
        shown.push_back (window.capture());

        for (const auto& picture : shown)
        {
            ASSERT_TRUE (picture.isValid()) << "the window never showed the editor";
            if (order.releaseLit)
                EXPECT_GT (litPixels (picture, releaseKnob), 30);
            else
                EXPECT_EQ (litPixels (picture, releaseKnob), 0);
            EXPECT_EQ (litPixels (picture, outputKnob), 0) << "AUTO make-up is on in every order";
        }

        window.remove();
        window.pump (200);
        EXPECT_TRUE (host.calls().empty()) << "opening and closing the window edits nothing";
    }
}
