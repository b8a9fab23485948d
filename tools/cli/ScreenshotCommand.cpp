#include "AudioFiles.h"
#include "CliError.h"
#include "Commands.h"

#include <iostream>

namespace
{
/** The editor renderer of the same build: beside this program, one folder
    up (the build's tools folder), or where the build put it.
*/
juce::File findRenderer()
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    for (const auto& candidate :
         { self.getSiblingFile ("moray_render_editor"),
           self.getParentDirectory().getSiblingFile ("moray_render_editor"), juce::File (MORAY_RENDER_EDITOR) })
        if (candidate.existsAsFile())
            return candidate;

    throw CliError ("moray_render_editor not found next to moray-cli or at " MORAY_RENDER_EDITOR
                    ": build it with: cmake --build BUILD --target moray_render_editor");
}
} // namespace

int runScreenshot (const CommandLine& commandLine)
{
    commandLine.expectPositional (1, "screenshot OUT.png [--scale N]");
    commandLine.allowOnly ({ "scale" });

    const auto output = fileArgument (commandLine.positional[0]);

    if (! output.hasFileExtension ("png"))
        throw usageError ("the screenshot is a PNG: name it *.png (" + shownPath (output) + ")");

    const auto scale = commandLine.hasValue ("scale") ? commandLine.value ("scale") : juce::String ("1");

    if (! (scale.getDoubleValue() >= 0.25 && scale.getDoubleValue() <= 4.0))
        throw usageError ("--scale " + scale + ": use a number from 0.25 to 4");

    // The hosted plug-in would draw into a window of its own, so the
    // renderer draws the same editor in-process, off screen.
    const auto renderer = findRenderer();
    juce::TemporaryFile temporary (output);
    juce::ChildProcess child;

    if (! child.start (
            juce::StringArray { renderer.getFullPathName(), temporary.getFile().getFullPathName(), "--scale", scale }))
        throw CliError ("could not run " + renderer.getFullPathName());

    const auto log = child.readAllProcessOutput();

    if (! child.waitForProcessToFinish (60000) || child.getExitCode() != 0 || ! temporary.getFile().existsAsFile())
        throw CliError ("rendering the editor failed: " + log.trim());

    if (! temporary.overwriteTargetFileWithTemporary())
        throw CliError ("cannot write " + shownPath (output));

    std::cout << "Wrote " << shownPath (output) << "\n";
    return 0;
}
