#include "AudioFiles.h"
#include "CliError.h"
#include "Commands.h"
#include "OutputSafety.h"

#include "host/Subprocess.h"

#include <iostream>

namespace
{
/** The editor renderer that came with this program: installed beside it
    (PREFIX/libexec/moray), or in its own build.
*/
juce::File findRenderer()
{
    const auto self = programFolder();

    for (const auto& candidate :
         { self.getChildFile (MORAY_INSTALLED_RENDERER), self.getChildFile (MORAY_BUILT_RENDERER) })
        if (candidate.existsAsFile())
            return candidate;

    throw CliError ("the editor renderer is missing: expected "
                    + self.getChildFile (MORAY_INSTALLED_RENDERER).getFullPathName());
}
} // namespace

int runScreenshot (const CommandLine& commandLine)
{
    commandLine.expectPositional (1, "screenshot OUT.png [--scale N]");
    commandLine.allowOnly ({ "scale" });

    const auto output = fileArgument (commandLine.positional[0], "OUT");

    if (! output.hasFileExtension ("png"))
        throw usageError ("the screenshot is a PNG: name it *.png (" + shownPath (output) + ")");

    const auto scale = juce::String (commandLine.number ("scale", 1.0, 0.25, 4.0));

    // The hosted plug-in would draw into a window of its own, so the
    // renderer draws the same editor in-process, off screen. An interruption
    // stops it and removes what it was writing, as for every file written.
    const auto renderer = findRenderer();
    juce::TemporaryFile temporary (output);
    const int fileTicket = output_safety::registerUnfinished (temporary.getFile());
    auto child =
        Subprocess::start ({ renderer.getFullPathName(), temporary.getFile().getFullPathName(), "--scale", scale });
    const int workerTicket = output_safety::registerWorker (child->pid());
    child->waitUntilFinished (60000);

    // Forgotten before it is collected, when its id could go to another process.
    output_safety::forgetWorker (workerTicket);
    const auto rendered = child->wait (0);

    const bool written = rendered.exitedWith (0) && temporary.getFile().existsAsFile();
    const bool moved = written && temporary.overwriteTargetFileWithTemporary();
    output_safety::forget (fileTicket);

    if (! written)
        throw CliError ("rendering the editor failed: " + (rendered.stdErr + rendered.stdOut).trim());

    if (! moved)
        throw CliError ("cannot write " + shownPath (output));

    std::cout << "Wrote " << shownPath (output) << "\n";
    return 0;
}
