/*
 * Converts file names between the system's raw bytes and juce::String without losing a byte, and
 * makes readable forms of them for messages. fromSystem turns each byte that is not part of valid
 * UTF-8 into a code point from a reserved range, and toSystem turns those code points back, so
 * both depend on the same escapeBase. Calls into the system take their path from systemPath, while
 * messages use shown or shownPath, whose text may differ from the name's bytes.
 */
#include "FileNames.h"

#include "plugin/Utf8.h"

#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace file_names
{
namespace
{
constexpr juce::juce_wchar escapeBase = 0xDC00;

// ASCII is valid UTF-8 by itself, so escapes stand only for bytes 0x80 to 0xFF, that is U+DC80 to
// U+DCFF.
bool isEscape (juce::juce_wchar c)
{
    return c >= escapeBase + 0x80 && c <= escapeBase + 0xFF;
}
} // namespace

juce::String fromSystem (const char* bytes, size_t size)
{
    const auto* data = reinterpret_cast<const unsigned char*> (bytes);
    std::u32string text;

    for (size_t i = 0; i < size;)
    {
        const auto left = static_cast<int> (std::min<size_t> (size - i, 4));
        const int length = utf8SequenceLength (data + i, left);

        if (length == 0)
        {
            // One byte is consumed, so decoding resumes at the next: a lone 0xE9 becomes U+DCE9,
            // and valid text after it is still read as text.
            text.push_back (static_cast<char32_t> (escapeBase + data[i]));
            ++i;
            continue;
        }

        const auto decoded = juce::CharPointer_UTF8 (bytes + i).operator*();
        text.push_back (static_cast<char32_t> (decoded));
        i += static_cast<size_t> (length);
    }

    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (text.c_str())));
}

std::string toSystem (const juce::String& name)
{
    std::string bytes;
    bytes.reserve (name.getNumBytesAsUTF8());

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (isEscape (c))
        {
            bytes.push_back (static_cast<char> (c - escapeBase));
            continue;
        }

        // write() moves its pointer on, so the distance from the start is the number of bytes
        // encoded.
        char encoded[8] = {};
        juce::CharPointer_UTF8 out (encoded);
        out.write (c);
        bytes.append (encoded, static_cast<size_t> (out.getAddress() - encoded));
    }

    return bytes;
}

std::string systemPath (const juce::File& file)
{
    return toSystem (file.getFullPathName());
}

juce::String shown (const juce::String& name)
{
    juce::String text;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        text += isEscape (c) ? "\\x" + juce::String::toHexString (static_cast<int> (c - escapeBase)).toUpperCase()
                             : juce::String::charToString (c);
    }

    return text;
}
juce::File workingFolder()
{
    char path[PATH_MAX];
    if (getcwd (path, sizeof (path)) == nullptr)
        return juce::File ("/");
    return juce::File (fromSystem (path, std::strlen (path)));
}

bool isFolder (const juce::File& file)
{
    struct stat status
    {
    };
    return stat (systemPath (file).c_str(), &status) == 0 && S_ISDIR (status.st_mode);
}
} // namespace file_names

juce::String shownPath (const juce::File& file)
{
    // The working folder is not a child of itself, so it is shown by its full path.
    const auto here = file_names::workingFolder();
    return file_names::shown (file.isAChildOf (here) ? file.getRelativePathFrom (here) : file.getFullPathName());
}
