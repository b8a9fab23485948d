/*
 * Writes each output into a temporary file beside its destination and renames it over the
 * destination at the end. The constructor follows symbolic links, refuses what cannot be replaced,
 * registers the temporary name with output_safety and opens the file. Bytes go through Stream,
 * which buffers them and reports a failed system call to its OutputFile, where the failure waits
 * until write(), finish() or commit() throws it. The order is therefore construct, write, let go
 * of the streams, commit. commitTogether() finishes a whole group before it moves the first file,
 * and removeUnfinished() finds leftovers by rebuilding the same name pattern.
 */
#include "OutputFile.h"

#include "CliError.h"
#include "FileNames.h"
#include "OutputSafety.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Replaces the name's last six characters, its XXXXXX, with random letters and digits. */
void fillUniqueSuffix (std::string& name)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6] {};
    // A weaker source will do when the system gives fewer than six bytes: the constructor opens
    // with O_EXCL and tries another name when this one is taken.
    if (getrandom (random, sizeof (random), 0) != static_cast<ssize_t> (sizeof (random)))
        for (auto& byte : random)
            byte = static_cast<unsigned char> (std::rand());

    // Subtracting 1 leaves out the terminating zero, so 62 characters remain: a byte of 63 gives
    // 63 % 62 = 1, the letter B.
    for (size_t i = 0; i < sizeof (random); ++i)
        name[name.size() - sizeof (random) + i] = alphabet[random[i] % (sizeof (alphabet) - 1)];
}

std::string folderOf (const std::string& path)
{
    // "out.wav" gives ".", "/out.wav" gives "/" and "/a/out.wav" gives "/a".
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/") : path.substr (0, slash);
}

std::string leafOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

/** The file a path names once its symbolic links are followed, the last one
    possibly dangling (a link to a file yet to be written); nothing for
    links that loop.
*/
std::optional<std::string> followLinks (std::string path)
{
    // The limit of forty links is what ends a loop.
    for (int hop = 0; hop < 40; ++hop)
    {
        struct stat status
        {
        };
        // A name that does not exist ends the walk too, which is how a dangling link yields the
        // file it would create.
        if (lstat (path.c_str(), &status) != 0 || ! S_ISLNK (status.st_mode))
            return path;

        char linked[PATH_MAX];
        const auto length = readlink (path.c_str(), linked, sizeof (linked) - 1);
        if (length <= 0)
            return path;

        // readlink adds no terminating zero, so the length it returned bounds the string.
        const std::string next (linked, static_cast<size_t> (length));
        // A relative link counts from the folder that holds it, not from the working directory:
        // /a/link pointing to b/x becomes /a/b/x.
        path = next.front() == '/' ? next : folderOf (path) + "/" + next;
    }
    return std::nullopt;
}

constexpr const char* temporarySuffix = ".moray-";
constexpr size_t uniqueCharacters = 6;

/** The temporary file's name for this destination, less its unique
    characters: hidden, and within the name limit however long the
    destination's name.
*/
std::string temporaryPattern (const std::string& folder, const std::string& leaf, size_t longest)
{
    // The leading dot, the seven characters of the suffix and the six unique ones make 14, so a
    // limit of 255 keeps at most 241 bytes of the leaf.
    const auto fixed = std::strlen (temporarySuffix) + uniqueCharacters + 1;
    const auto kept = std::min (leaf.size(), longest > fixed ? longest - fixed : 0);
    return folder + "/." + leaf.substr (0, kept) + temporarySuffix;
}

/** What a file that is not a regular file or a folder is, for a message. */
const char* specialKind (mode_t mode)
{
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device";
    if (S_ISFIFO (mode))
        return "a FIFO";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a regular file";
}

mode_t newFileMode()
{
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 turns 0666
    // into 0644.
    const auto mask = umask (0);
    umask (mask);
    return static_cast<mode_t> (0666 & ~mask);
}

juce::String reasonOf (int error)
{
    return error == EACCES || error == EPERM ? juce::String ("permission denied")
                                             : juce::String (std::strerror (error));
}
} // namespace

/** Writes to the temporary file in large checked writes; JUCE's writers
    ignore the results of their last writes (a WAV header on closing, the
    final flush), so the file notes every failure itself.
*/
class OutputFile::Stream final : public juce::OutputStream
{
public:
    explicit Stream (OutputFile& ownerIn) : owner (ownerIn) { pending.reserve (bufferSize); }
    // The last bytes may go out here, so a Stream must be flushed or gone before finish() closes
    // the descriptor, and must not outlive its OutputFile.
    ~Stream() override { writePending(); }

    void flush() override { writePending(); }

    bool setPosition (juce::int64 newPosition) override
    {
        // Buffered bytes belong to the old position, so they are written before the seek.
        if (! writePending() || lseek (owner.fd, static_cast<off_t> (newPosition), SEEK_SET) < 0)
            return note (false, errno);
        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position + static_cast<juce::int64> (pending.size()); }

    bool write (const void* data, size_t size) override
    {
        // With 200 KiB pending, another 100 KiB would pass 256 KiB, so the pending bytes go out
        // first. This also keeps the order when a large block skips the buffer below.
        if (pending.size() + size > bufferSize && ! writePending())
            return false;
        if (size >= bufferSize)
            return writeOut (static_cast<const char*> (data), size);

        pending.insert (pending.end(), static_cast<const char*> (data), static_cast<const char*> (data) + size);
        return true;
    }

private:
    static constexpr size_t bufferSize = 256 * 1024;

    bool writePending()
    {
        const bool ok = writeOut (pending.data(), pending.size());
        pending.clear();
        return ok;
    }

    bool writeOut (const char* data, size_t size)
    {
        if (owner.writeFailed)
            return false;

        while (size > 0)
        {
            const auto written = ::write (owner.fd, data, size);
            if (written < 0 && errno == EINTR)
                continue;
            // A write that takes nothing sets no errno, so it is reported as a full disk. A
            // partial write goes round the loop again with the rest.
            if (written <= 0)
                return note (false, written < 0 ? errno : ENOSPC);
            data += written;
            size -= static_cast<size_t> (written);
            position += written;
        }
        return true;
    }

    bool note (bool ok, int error)
    {
        if (! ok)
            owner.noteFailure (reasonOf (error));
        return ok;
    }

    OutputFile& owner;
    std::vector<char> pending;
    juce::int64 position = 0;
};

OutputFile::OutputFile (const juce::File& destination, const juce::String& what) : named (destination), role (what)
{
    const auto name = shownPath (destination);
    const auto followed = followLinks (file_names::systemPath (destination));
    if (! followed)
        throw usageError (role + " " + name + " is a symbolic link that loops");
    target = *followed;
    const auto folder = folderOf (target), leaf = leafOf (target);

    struct stat status
    {
    };
    if (stat (target.c_str(), &status) == 0 && S_ISDIR (status.st_mode))
        throw usageError (role + " " + name + " is a folder");
    // The links are already followed, so this looks at the file itself; a target that does not
    // exist yet passes.
    if (lstat (target.c_str(), &status) == 0 && ! S_ISREG (status.st_mode))
        throw usageError (role + " " + name + " is " + specialKind (status.st_mode)
                          + ", which moray-cli does not replace: it writes regular files only");
    if (stat (folder.c_str(), &status) != 0 || ! S_ISDIR (status.st_mode))
        throw usageError ("cannot write " + name + ": folder "
                          + file_names::shown (file_names::fromSystem (folder.data(), folder.size()))
                          + " does not exist");

    // pathconf returns -1 when it has no limit to give, and NAME_MAX then stands in.
    const auto nameLimit = pathconf (folder.c_str(), _PC_NAME_MAX);
    const auto longest = static_cast<size_t> (nameLimit > 0 ? nameLimit : NAME_MAX);
    if (leaf.size() > longest)
        throw usageError (role + " " + name + ": the name is longer than the " + juce::String (longest)
                          + " bytes its folder allows");

    temporary = temporaryPattern (folder, leaf, longest) + "XXXXXX";

    if (temporary.size() >= PATH_MAX)
        throw usageError (role + " " + name + ": the path is longer than the system allows");

    // The name is registered for removal before the file exists, so that a
    // signal at any moment leaves none behind (mkostemp would make the file
    // before its name could be registered).
    for (int attempt = 0;; ++attempt)
    {
        fillUniqueSuffix (temporary);
        ticket = output_safety::registerUnfinished (temporary.c_str());
        fd = open (temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0)
            break;

        // errno is saved before another call can change it. The ticket is given back here because
        // a constructor that throws runs no destructor.
        const int error = errno;
        output_safety::forget (ticket);
        ticket = -1;
        if (error != EEXIST || attempt == 100)
            throw CliError ("cannot write " + name + ": " + reasonOf (error));
    }
}

OutputFile::~OutputFile()
{
    if (fd >= 0)
        close (fd);
    // The file is removed while its name is still registered, so a signal between the two steps
    // still finds it.
    if (! committed)
        unlink (temporary.c_str());
    output_safety::forget (ticket);
}

void OutputFile::noteFailure (const juce::String& reason)
{
    // The first failure is kept as the cause; later ones often only follow from it.
    if (! writeFailed)
        failure = reason;
    writeFailed = true;
}

std::unique_ptr<juce::OutputStream> OutputFile::createStream()
{
    return std::make_unique<Stream> (*this);
}

void OutputFile::write (const void* data, size_t size)
{
    // The descriptor keeps its offset between calls, so a fresh Stream still appends. The explicit
    // flush brings a failure out before the check below.
    Stream stream (*this);
    stream.write (data, size);
    stream.flush();
    if (writeFailed)
        throw CliError ("writing " + shownPath (named) + " failed: " + failure);
}

void OutputFile::finish()
{
    // A second call repeats the earlier failure or does nothing, which lets commit() follow
    // finish().
    if (fd < 0)
    {
        if (writeFailed)
            throw CliError ("writing " + shownPath (named) + " failed: " + failure);
        return;
    }

    // A replaced file keeps its permissions; a new one gets a new file's.
    struct stat status
    {
    };
    const auto mode =
        stat (target.c_str(), &status) == 0 && S_ISREG (status.st_mode) ? status.st_mode & 07777 : newFileMode();

    // The mode is set before the move, so the destination does not appear with the owner-only mode
    // the temporary file was opened with.
    if (! writeFailed && (fchmod (fd, mode) != 0 || fsync (fd) != 0))
        noteFailure (reasonOf (errno));

    // The descriptor is cleared as it is closed, so the destructor cannot close a number that has
    // since gone to another file.
    if (close (std::exchange (fd, -1)) != 0 && ! writeFailed)
        noteFailure (reasonOf (errno));

    if (writeFailed)
        throw CliError ("writing " + shownPath (named) + " failed: " + failure);
}

void OutputFile::commit()
{
    const auto name = shownPath (named);
    finish();

    if (rename (temporary.c_str(), target.c_str()) != 0)
        throw CliError ("cannot move the finished file into place at " + name + ": " + reasonOf (errno));

    committed = true;
    // Clearing the ticket keeps the destructor from freeing a place that another file may have
    // claimed since.
    output_safety::forget (std::exchange (ticket, -1));

    // The move itself reaches the disk with the folder.
    const int folder = open (folderOf (target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        fsync (folder);
        close (folder);
    }
}

void commitTogether (std::initializer_list<OutputFile*> files)
{
    // Null entries are skipped, so an output that was not asked for can be passed as null.
    for (auto* file : files)
        if (file != nullptr)
            file->finish();

    for (auto* file : files)
        if (file != nullptr)
            file->commit();
}

void OutputFile::removeUnfinished (const juce::File& destination)
{
    const auto target = followLinks (file_names::systemPath (destination)).value_or (std::string());
    if (target.empty())
        return;

    const auto folder = folderOf (target);
    const auto nameLimit = pathconf (folder.c_str(), _PC_NAME_MAX);
    const auto pattern =
        temporaryPattern (folder, leafOf (target), static_cast<size_t> (nameLimit > 0 ? nameLimit : NAME_MAX));
    const auto prefix = leafOf (pattern);

    if (auto* dir = opendir (folder.c_str()))
    {
        while (const auto* entry = readdir (dir))
        {
            const std::string name (entry->d_name);
            // Only the length and prefix are compared, so a running process's temporary file
            // matches too: call this before making an OutputFile for the same destination.
            if (name.size() == prefix.size() + uniqueCharacters && name.compare (0, prefix.size(), prefix) == 0)
                unlinkat (dirfd (dir), name.c_str(), 0);
        }
        closedir (dir);
    }
}
