#include "CliError.h"
#include "Commands.h"
#include "FileNames.h"
#include "OutputFile.h"
#include "OutputSafety.h"

#include "host/ScratchFolder.h"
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
    OutputFile out (output, "OUT");

    // The hosted plug-in would draw into a window of its own, so the
    // renderer draws the same editor in-process, off screen, into a file in
    // a folder of this run's own; the picture then takes the path every
    // output takes. An interruption stops the renderer and removes both.
    const auto renderer = findRenderer();
    const auto folder = makeScratchFolder ("moray-cli-screenshot");
    const juce::ScopeGuard removeFolder { [&] { folder.deleteRecursively(); } };
    const auto rendered = folder.getChildFile ("editor.png");
    const int fileTicket = output_safety::registerUnfinished (rendered.getFullPathName().toRawUTF8());

    auto child = Subprocess::start ({ renderer.getFullPathName(), rendered.getFullPathName(), "--scale", scale });
    const int workerTicket = output_safety::registerWorker (child->pid());
    child->waitUntilFinished (60000);

    // Forgotten before it is collected, when its id could go to another process.
    output_safety::forgetWorker (workerTicket);
    const auto result = child->wait (0);

    juce::MemoryBlock png;
    const bool drawn = result.exitedWith (0) && rendered.loadFileAsData (png) && ! png.isEmpty();
    output_safety::forget (fileTicket);

    if (! drawn)
    {
        auto reason = (result.stdErr + result.stdOut).trim();
        if (result.timedOut)
            reason = "the display (" + juce::SystemStats::getEnvironmentVariable ("DISPLAY", "none set")
                     + ") did not answer within 60 s";
        else if (reason.isEmpty())
            reason = result.signal != 0
                         ? "the renderer was ended by signal " + juce::String (result.signal)
                         : "the renderer gave no reason (exit status " + juce::String (result.exitStatus) + ")";
        throw CliError ("rendering the editor failed: " + reason);
    }

    out.write (png.getData(), png.getSize());
    out.commit();
    std::cout << "Wrote " << shownPath (output) << "\n";
    return 0;
}
