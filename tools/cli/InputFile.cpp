/*
 * Opens a file for reading, refuses anything but a regular file, and owns the descriptor until it
 * is destroyed or gives it away. The constructor opens first and then inspects the open
 * descriptor, so the file checked is the file read, even if the name is replaced meanwhile. A
 * descriptor of -1 means nothing is owned, which is what release() and a move leave behind.
 */
#include "InputFile.h"

#include "CliError.h"
#include "FileNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

InputFile::InputFile (const juce::File& file, const juce::String& what) : source (file), role (what)
{
    // An option's file is named with its option: "--state x.moray".
    const auto name = (what.startsWith ("--") ? what + " " : juce::String()) + shownPath (file);
    const auto path = file_names::systemPath (file);

    // Not blocking: a FIFO opens at once, to be refused below.
    fd = open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
    {
        // Copied at once, because later calls may overwrite errno before the message is built.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw CliError (name + ": no such file");
        if (error == EACCES || error == EPERM)
            throw CliError ("cannot read " + name + ": permission denied");
        throw CliError ("cannot read " + name + ": " + juce::String (std::strerror (error)));
    }

    struct stat status
    {
    };

    if (fstat (fd, &status) != 0)
    {
        close (fd);
        throw CliError ("cannot read " + name + ": " + juce::String (std::strerror (errno)));
    }

    if (! S_ISREG (status.st_mode))
    {
        // The destructor does not run for a constructor that throws, so the descriptor is closed
        // by hand.
        close (fd);
        if (S_ISDIR (status.st_mode))
            throw CliError (name + " is a folder, not a file");
        throw CliError (name + " is not a regular file (a pipe, a socket or a device): moray-cli reads files");
    }

    // Only O_NONBLOCK is cleared; the other status flags are read back and kept.
    fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    bytes = static_cast<juce::int64> (status.st_size);
}

InputFile::~InputFile()
{
    if (fd >= 0)
        close (fd);
}

InputFile::InputFile (InputFile&& other) noexcept
    : source (other.source), role (other.role), fd (other.release()), bytes (other.bytes)
{
}

int InputFile::release() noexcept
{
    return std::exchange (fd, -1);
}

// Reading starts at the descriptor's current offset, so a second call returns only what lies after
// the first one's end.
juce::MemoryBlock InputFile::readAll (juce::int64 limit)
{
    const auto name = (role.startsWith ("--") ? role + " " : juce::String()) + shownPath (source);

    if (bytes > limit)
        throw CliError (name + " is " + juce::File::descriptionOfSizeInBytes (bytes) + ", more than the "
                        + juce::File::descriptionOfSizeInBytes (limit) + " such a file can be");

    // Read to the end, whatever the size said: a file may grow while it is read.
    juce::MemoryBlock data;
    char chunk[65536];

    for (;;)
    {
        const auto got = read (fd, chunk, sizeof (chunk));

        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw CliError ("cannot read " + name + ": " + juce::String (std::strerror (errno)));
        if (got == 0)
            break;
        // Tested before appending, so data never exceeds the limit: with a limit of 100000, chunks
        // of 65536 and 40000 would make 105536 and are refused.
        if (static_cast<juce::int64> (data.getSize()) + got > limit)
            throw CliError (name + " is more than the " + juce::File::descriptionOfSizeInBytes (limit)
                            + " such a file can be");
        data.append (chunk, static_cast<size_t> (got));
    }

    return data;
}
