// moray-cli: Moray on audio files, through the real Moray.vst3.
// See helpText() in CommandLine.cpp, or run moray-cli --help.

#include "CliError.h"
#include "Commands.h"
#include "HostedMoray.h"
#include "OutputSafety.h"
#include "plugin/Utf8.h"

#include <juce_events/juce_events.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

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

juce::File fileArgument (const juce::String& path, const juce::String& what)
{
    if (path.isEmpty())
        throw usageError (what + ": the file name is empty");

    // Joined as text: JUCE's relative-path reading would take a leading "~" for
    // a home folder.
    auto absolute =
        path.startsWithChar ('/') ? path : juce::File::getCurrentWorkingDirectory().getFullPathName() + "/" + path;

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
        if (realpath (folder.toRawUTF8(), resolved) == nullptr)
            throw CliError (what + " " + path + ": no such folder");
        absolute = juce::String::fromUTF8 (resolved) + (leaf.isEmpty() ? "" : "/" + leaf);
    }

    return juce::File (absolute);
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
    // An interrupted run leaves no half-written file behind.
    output_safety::removeUnfinishedFilesOnInterrupt();

    // The hosted plug-in and its parameters need a message manager on this thread, as in a host.
    juce::ScopedJuceInitialiser_GUI juce;

    // File names are the user's bytes: UTF-8, which JUCE's own argv reading
    // would take for ASCII, then trim and unquote.
    try
    {
        juce::StringArray arguments;
        for (int i = 1; i < argc; ++i)
        {
            const auto length = std::strlen (argv[i]);
            if (length > static_cast<size_t> (std::numeric_limits<int>::max())
                || ! isWellFormedUtf8 (argv[i], static_cast<int> (length)))
                throw usageError ("argument " + juce::String (i)
                                  + " is not UTF-8 text: moray-cli reads every argument as UTF-8");
            arguments.add (juce::String::fromUTF8 (argv[i], static_cast<int> (length)));
        }

        const auto commandLine = parseCommandLine (arguments);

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

        throw usageError ("unknown command '" + commandLine.command
                          + "': use process, learn, presets, screenshot or generate");
    }
    catch (const CliError& error)
    {
        std::cerr << "moray-cli: " << error.what() << "\n";
        return error.exitStatus;
    }
}
