// Time to paint the whole editor (software renderer, 694 x 350) and one knob.
//
//   build/bench/moray_bench_paint

#include "BenchSupport.h"
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
double medianMs (const std::function<void()>& paint, int frames)
{
    return 1000.0 * bench::medianSeconds (paint, frames);
}

juce::Component* findKnob (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::Slider*> (child) != nullptr)
            return child;
    return nullptr;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    MorayAudioProcessor processor;
    processor.apvts.getParameter ("autoRelease")->setValueNotifyingHost (0.0f);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    // As a host's wrapper does, the processor lets go of the editor before it goes.
    const juce::ScopeGuard letGo { [&] { processor.editorBeingDeleted (editor.get()); } };

    auto* knob = findKnob (*editor);
    auto* slider = dynamic_cast<juce::Slider*> (knob);

    // Paints a component into a software image of its size, as a frame would.
    auto painter = [] (juce::Component& c)
    {
        return [&c, image = juce::Image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true,
                                         juce::SoftwareImageType())]() mutable
        {
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
        };
    };

    const double full = medianMs (painter (*editor), 200);
    const double oneKnob = medianMs (painter (*knob), 500);

    knob->getProperties().set ("isAuto", true);
    const double parkedKnob = medianMs (painter (*knob), 500);
    knob->getProperties().set ("isAuto", false);

    // A knob being turned: every paint shows a new value.
    double value = 0.0;
    auto paintKnob = painter (*knob);
    const double turningKnob = medianMs (
        [&]
        {
            value = value > 0.99 ? 0.0 : value + 0.01;
            slider->setValue (slider->proportionOfLengthToValue (value), juce::dontSendNotification);
            paintKnob();
        },
        500);

    std::printf ("Editor paint, software renderer, median of many frames\n");
    std::printf ("  whole editor (694 x 350):       %7.3f ms\n", full);
    std::printf ("  one knob (116 x 116):           %7.3f ms\n", oneKnob);
    std::printf ("  one knob, parked (AUTO):        %7.3f ms\n", parkedKnob);
    std::printf ("  one knob, value changed:        %7.3f ms\n", turningKnob);
    bench::printGoal ("one knob repainted, value changed", turningKnob, 0.5, true, "ms");
    return 0;
}
