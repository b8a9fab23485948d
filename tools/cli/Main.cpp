// moray-cli: Moray on audio files, through the real Moray.vst3.
// See helpText() in CommandLine.cpp, or run moray-cli --help.

#include "CliError.h"
#include "Commands.h"
#include "FileNames.h"
#include "HostedMoray.h"
#include "OutputSafety.h"

#include <juce_events/juce_events.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace
{
bool hasDotSegment (const juce::String& path)
{
    for (const auto& segment : juce::StringArray::fromTokens (path, "/", {}))
        if (segment == "." || segment == "..")
            return true;
    return false;
}
} // namespace

juce::File folderArgument (const juce::String& path, const juce::String& what)
{
    if (path.isEmpty())
        throw usageError (what + ": the name is empty");

    // Joined as text: JUCE's relative-path reading would take a leading "~" for
    // a home folder.
    auto absolute = path.startsWithChar ('/') ? path : file_names::workingFolder().getFullPathName() + "/" + path;

    // JUCE drops "." and ".." as text, where the system follows links first
    // ("link/../x" is beside the link's target): a folder named with them is
    // the one the system finds.
    auto folder = absolute.upToLastOccurrenceOf ("/", false, false);
    auto leaf = absolute.fromLastOccurrenceOf ("/", false, false);
    if (leaf == "." || leaf == "..")
    {
        folder = absolute;
        leaf = {};
    }

    if (hasDotSegment (folder))
    {
        char resolved[PATH_MAX];
        if (realpath (file_names::toSystem (folder).c_str(), resolved) == nullptr)
            throw CliError (what + " " + file_names::shown (path) + ": no such folder");
        absolute = file_names::fromSystem (resolved, std::strlen (resolved)) + (leaf.isEmpty() ? "" : "/" + leaf);
    }

    return juce::File (absolute);
}

juce::File fileArgument (const juce::String& path, const juce::String& what)
{
    if (path.isEmpty())
        throw usageError (what + ": the file name is empty");

    // The system takes such a name as a folder's, which JUCE would drop.
    if (path.endsWithChar ('/'))
        throw usageError (what + " " + file_names::shown (path)
                          + ": a name that ends in / is a folder's, not a file's");

    return folderArgument (path, what);
}

juce::File childFile (const juce::File& folder, const juce::String& name)
{
    return juce::File (folder.getFullPathName() + "/" + name);
}

int mostSevere (int a, int b)
{
    const auto rank = [] (int status)
    {
        switch (status)
        {
            case exitOk: return 0;
            case exitLearnIncomplete: return 1;
            case exitLearnFailed: return 2;
            case exitUsage: return 4;
            default: return 3; // exitFailed, and anything a worker ended with unexpectedly
        }
    };
    return rank (a) >= rank (b) ? (rank (a) == 3 ? exitFailed : a) : (rank (b) == 3 ? exitFailed : b);
}

juce::File programFolder()
{
    return juce::File ("/proc/self/exe").getLinkedTarget().getParentDirectory();
}

int main (int argc, char** argv)
{
    // A run ended by a signal leaves no half-written file behind.
    output_safety::removeUnfinishedFilesOnInterrupt();
    output_safety::endWithTheStarter();

    // File names are the user's bytes: UTF-8 text, or any other bytes the
    // system allows, kept exactly (FileNames.h).
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (file_names::fromSystem (argv[i], std::strlen (argv[i])));

    CommandLine commandLine;
    try
    {
        commandLine = parseCommandLine (arguments);
    }
    catch (const CliError& error)
    {
        std::cerr << "moray-cli: " << error.what() << "\n";
        return error.exitStatus;
    }

    // Only the screenshot draws on the display (its renderer does); nothing
    // else may wait for an X server, or fail when one goes away.
    if (commandLine.command != "screenshot")
    {
        unsetenv ("DISPLAY");
        unsetenv ("WAYLAND_DISPLAY");
    }

    // The hosted plug-in and its parameters need a message manager on this thread, as in a host.
    juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        if (commandLine.has ("help") || commandLine.command == "help")
        {
            std::cout << helpText();
            return 0;
        }

        if (commandLine.has ("version"))
        {
            std::cout << "moray-cli " MORAY_VERSION "\n"
                      << HostedMoray::describeBundle (commandLine.value ("plugin")) << "\n";
            return 0;
        }

        if (commandLine.command.isEmpty())
            throw usageError (
                "no command given: process, learn, presets, screenshot or generate (see moray-cli --help)");

        if (commandLine.command == "process")
            return runProcess (commandLine);
        if (commandLine.command == "learn")
            return runLearn (commandLine);
        if (commandLine.command == "screenshot")
            return runScreenshot (commandLine);
        if (commandLine.command == "generate")
            return runGenerate (commandLine);
        if (commandLine.command == "presets")
            return runPresets (commandLine);

        throw usageError ("unknown command '" + file_names::shown (commandLine.command)
                          + "': use process, learn, presets, screenshot or generate");
    }
    catch (const CliError& error)
    {
        std::cerr << "moray-cli: " << error.what() << "\n";
        return error.exitStatus;
    }
}
