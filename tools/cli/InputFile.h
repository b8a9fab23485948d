#pragma once

#include <juce_core/juce_core.h>

/** A file moray-cli reads, opened as every one of them is: by its name's
    own bytes, and only if it is a regular file. A folder, a FIFO or a
    device (/dev/zero, /dev/urandom) is refused at once rather than read,
    since reading one blocks until a writer comes, or never ends.
*/
class InputFile
{
public:
    /** Opens the file; throws CliError (status 1) saying why it cannot be read.
        `what` names it in messages ("IN", "--state").
    */
    InputFile (const juce::File& file, const juce::String& what);
    ~InputFile();

    InputFile (InputFile&& other) noexcept;
    InputFile& operator= (InputFile&&) = delete;

    /** The open descriptor; the file keeps it until it is destroyed or release()d. */
    int descriptor() const noexcept { return fd; }

    /** Hands the descriptor over: the caller closes it. */
    int release() noexcept;

    /** The file's size in bytes when it was opened. */
    juce::int64 size() const noexcept { return bytes; }

    /** The whole file; throws CliError if it holds more than `limit` bytes or
        a read fails.
    */
    juce::MemoryBlock readAll (juce::int64 limit);

    const juce::File& file() const noexcept { return source; }

private:
    juce::File source;
    juce::String role;
    int fd = -1;
    juce::int64 bytes = 0;

    JUCE_DECLARE_NON_COPYABLE (InputFile)
};
