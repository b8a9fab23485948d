// Renders Moray's editor to a PNG, in-process, with no window:
//   moray_render_editor OUT.png [--scale N] [--learning] [--input DB] [--reduction DB]
// Used for review screenshots and the README.

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
float option (const juce::StringArray& args, const juce::String& name, float fallback)
{
    const int index = args.indexOf (name);
    return index >= 0 && index + 1 < args.size() ? args[index + 1].getFloatValue() : fallback;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The output's name is the caller's bytes, UTF-8, not ASCII.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty() || args[0].startsWith ("-"))
    {
        std::cerr << "usage: moray_render_editor OUT.png [--scale N] [--learning] [--input DB] [--reduction DB]\n";
        return 2;
    }

    MorayAudioProcessor processor;
    if (args.contains ("--learning"))
        processor.apvts.getParameter ("learn")->setValueNotifyingHost (1.0f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    // As a host's wrapper does, the processor lets go of the editor before it goes.
    const juce::ScopeGuard letGo { [&] { processor.editorBeingDeleted (editor.get()); } };
    processor.inputLevelDb = option (args, "--input", -14.0f);
    processor.gainReductionDb = option (args, "--reduction", 6.5f);

    // One refresh tick, as the editor's timer would run it.
    if (auto* timer = dynamic_cast<juce::Timer*> (editor.get()))
        timer->timerCallback();

    const float scale = option (args, "--scale", 1.0f);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);

    // Every byte is checked: a picture cut short by a full disk is a failure.
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    out.deleteFile();
    bool written = false;
    {
        juce::FileOutputStream stream (out);
        written = stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
        stream.flush();
        written = written && stream.getStatus().wasOk();
    }

    if (! written)
    {
        out.deleteFile();
        std::cerr << "could not write " << out.getFullPathName() << "\n";
        return 1;
    }

    std::cout << out.getFullPathName() << "\n";
    return 0;
}
