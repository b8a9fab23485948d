#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** File names as the system holds them: bytes, which need not be UTF-8.

    moray-cli keeps a name in a juce::String. A name that is UTF-8 is held as
    its text. Each byte of one that is not (a name written on a Latin-1
    system, say) is held as the code point U+DC00 plus the byte, which no
    UTF-8 text holds (the "surrogate escape" of Python's file names), so the
    bytes come back exactly. Every call into the system takes its name from
    systemPath(); no JUCE file call is given a user's name.
*/
namespace file_names
{
/** The name these bytes spell. */
juce::String fromSystem (const char* bytes, size_t size);

/** The bytes the name stands for. */
std::string toSystem (const juce::String& name);

/** The bytes of the file's full path, for the system's calls. */
std::string systemPath (const juce::File& file);

/** The name as a message shows it: its text, each byte that is not UTF-8 as \xHH. */
juce::String shown (const juce::String& name);

/** The working folder, its name kept byte for byte. */
juce::File workingFolder();

/** True if the path names a folder (through links). */
bool isFolder (const juce::File& file);
} // namespace file_names

/** The path as the user would recognise it in a message: relative to the
    working folder when it is inside it, its bytes shown as file_names::shown does.
*/
juce::String shownPath (const juce::File& file);
