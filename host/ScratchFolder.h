#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

/** A new, empty folder in the temporary directory for one test or benchmark.
    mkdtemp creates it atomically, so programs running side by side never
    pick the same one. A machine without a writable temporary directory
    cannot run them at all, so that stops the program with a message. */
inline juce::File makeScratchFolder (const juce::String& prefix)
{
    std::string name = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile (prefix + "-XXXXXX")
                           .getFullPathName()
                           .toStdString();
    if (mkdtemp (name.data()) == nullptr)
    {
        std::fprintf (stderr, "cannot create a scratch folder like %s\n", name.c_str());
        std::abort();
    }
    return juce::File (juce::String (name));
}

/** Removes a scratch folder and all it holds, whatever the names' bytes and
    whatever the kinds of file (sockets and FIFOs too); links are removed,
    never followed. */
inline void removeScratchFolder (const juce::File& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
}
