#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <memory>
#include <string>

/** A file moray-cli writes (audio, a picture, a saved state, a screenshot),
    by the one path every output takes: made whole in a hidden temporary
    file beside its destination, then moved into place.

    It is made when a command starts, before any work, so whatever keeps it
    from being written shows at once. Until commit() the destination is as
    it was; a failure, an exception or an interruption by any signal that
    ends the program (output_safety) removes the temporary file, and a full
    disk is seen, since every write is checked and the file synced before it
    moves. A destination that is a symbolic link is written through to the
    file it names; a file replaced keeps its permissions, a new one gets the
    usual (0666 less the umask). What is not a regular file (a device, a
    FIFO, a socket) is never replaced.
*/
class OutputFile
{
public:
    /** Checks the destination and makes the temporary file. `what` names it
        in messages ("OUT", "--plot"). Throws a usage CliError (status 2) for
        a name that cannot be a file there (a folder, a folder that does not
        exist, a name longer than the folder allows, a device, FIFO or socket,
        links that loop), and a CliError (status
        1) when the system refuses to make it.
    */
    OutputFile (const juce::File& destination, const juce::String& what);
    ~OutputFile();

    /** A stream onto the temporary file, for a writer to own; its writes and
        seeks are checked, and any failure fails commit().
    */
    std::unique_ptr<juce::OutputStream> createStream();

    /** Appends the bytes; throws CliError if the system refuses them. */
    void write (const void* data, size_t size);

    /** Syncs and closes the temporary file; throws CliError if any write
        failed, and the destination stays as it was.
    */
    void finish();

    /** Finishes the file if it is not, and moves it into place; throws
        CliError if any write failed or the move does, and the destination
        stays as it was.
    */
    void commit();

    /** Removes the temporary files that an OutputFile for this destination,
        in a process that was killed outright, left beside it.
    */
    static void removeUnfinished (const juce::File& destination);

    /** The destination as named. */
    const juce::File& destination() const noexcept { return named; }

    /** True once a write has failed, and why. */
    bool failed() const noexcept { return writeFailed; }
    const juce::String& failureReason() const noexcept { return failure; }

private:
    class Stream;

    juce::File named;
    juce::String role;
    std::string target, temporary;
    int fd = -1;
    bool writeFailed = false, committed = false;
    int ticket = -1;
    juce::String failure;

    void noteFailure (const juce::String& reason);

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};

/** A run's files, moved into place together once every one is finished: a
    failure to finish any of them leaves every destination as it was.
*/
void commitTogether (std::initializer_list<OutputFile*> files);
