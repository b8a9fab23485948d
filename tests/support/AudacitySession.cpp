#include "support/AudacitySession.h"
#include "support/XWindows.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
const juce::File scriptModule ("/usr/lib/audacity/modules/mod-script-pipe.so");

juce::File pipeNamed (const char* direction)
{
    return juce::File ("/tmp/audacity_script_pipe." + juce::String (direction) + "." + juce::String (getuid()));
}

/** The command lines of the programs running now whose name is `program`. */
juce::StringArray runningPrograms (const juce::String& program)
{
    juce::StringArray found;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto commandLine = entry.getChildFile ("cmdline").loadFileAsString().replaceCharacter ('\0', ' ').trim();
        if (commandLine.upToFirstOccurrenceOf (" ", false, false).endsWith (program))
            found.add (commandLine);
    }
    return found;
}

/** Sets a key in a section of a wxWidgets configuration file, adding either if missing. */
void setConfigValue (juce::StringArray& lines, const juce::String& section, const juce::String& key,
                     const juce::String& value)
{
    int at = lines.indexOf ("[" + section + "]");
    if (at < 0)
    {
        lines.add ("[" + section + "]");
        lines.add (key + "=" + value);
        return;
    }

    for (int i = at + 1; i < lines.size() && ! lines[i].startsWithChar ('['); ++i)
    {
        if (lines[i].upToFirstOccurrenceOf ("=", false, false) == key)
        {
            lines.set (i, key + "=" + value);
            return;
        }
    }
    lines.insert (at + 1, key + "=" + value);
}
} // namespace

AudacitySession::AudacitySession (const juce::File& homeFolder, const juce::File& lv2Bundle)
    : home (homeFolder), workFolder (homeFolder.getChildFile ("work"))
{
    // Audacity crashes at start when its working folder holds an lv2/ folder
    // with a bundle, so it works in an empty one.
    workFolder.createDirectory();
    if (! lv2Bundle.copyDirectoryTo (home.getChildFile (".lv2/Moray.lv2")))
    {
        errorText = "cannot install " + lv2Bundle.getFullPathName() + " into " + home.getFullPathName();
        return;
    }

    if (! runningPrograms ("audacity").isEmpty())
    {
        errorText = "another Audacity is running: its scripting pipes would be this session's";
        return;
    }

    if (scan() && enableScripting())
        startForScripts();
}

AudacitySession::~AudacitySession()
{
    for (const int fd : { toPipe, fromPipe })
        if (fd >= 0)
            close (fd);
    audacity.reset();
}

bool AudacitySession::scan()
{
    // Its unsaved projects go to a folder of the session's, not the user's
    // /var/tmp/audacity-USER, so that the scan's, which ends by a signal, can
    // be removed and no crash recovery is offered at the next start.
    const auto config = home.getChildFile (".config/audacity");
    config.createDirectory();
    juce::StringArray lines;
    setConfigValue (lines, "Version", "Major", "3");
    setConfigValue (lines, "Version", "Minor", "2");
    setConfigValue (lines, "Version", "Micro", "4");
    setConfigValue (lines, "Directories", "TempDir", temporaryFolder().getFullPathName());
    setConfigValue (lines, "GUI", "ShowSplashScreen", "0");
    if (! config.getChildFile ("audacity.cfg").replaceWithText (lines.joinIntoString ("\n") + "\n"))
    {
        errorText = "cannot write Audacity's configuration in " + config.getFullPathName();
        return false;
    }

    const juce::StringArray environment { "HOME=" + home.getFullPathName(),
                                          "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
                                          "XDG_DATA_HOME=" + home.getChildFile (".local/share").getFullPathName(),
                                          "XDG_CACHE_HOME=" + home.getChildFile (".cache").getFullPathName() };
    audacity = Subprocess::start ({ "env", "-C", workFolder.getFullPathName(), "audacity" }, environment);

    // Each plug-in is validated in a child process ("audacity --host PORT");
    // the scan is over when Moray is recorded and no such child is left.
    const auto registryFile = config.getChildFile ("pluginregistry.cfg");
    const auto deadline = juce::Time::getMillisecondCounter() + 180000;
    bool done = false;

    while (! done && juce::Time::getMillisecondCounter() < deadline && ! audacity->hasFinished())
    {
        juce::Thread::sleep (500);
        const auto text = registryFile.loadFileAsString();
        const auto start = text.indexOf ("Path=https://coveaudio.com/plugins/moray");
        registry = start < 0 ? juce::String() : text.substring (start).upToFirstOccurrenceOf ("\n[", false, false);
        done = registry.contains ("Valid=") && ! runningPrograms ("audacity").joinIntoString ("\n").contains ("--host");
    }

    // Let it write the rest of its configuration, then end it, and drop the
    // project it leaves unsaved.
    juce::Thread::sleep (2000);
    audacity.reset();
    temporaryFolder().deleteRecursively();
    temporaryFolder().createDirectory();

    if (! done)
        errorText = "Audacity's plug-in scan did not record Moray in " + registryFile.getFullPathName();
    return done;
}

juce::File AudacitySession::temporaryFolder() const
{
    return home.getChildFile ("audacity-temp");
}

bool AudacitySession::enableScripting()
{
    const auto file = home.getChildFile (".config/audacity/audacity.cfg");
    auto lines = juce::StringArray::fromLines (file.loadFileAsString());

    // The module loads only when its path and file time are the ones recorded.
    setConfigValue (lines, "Module", "mod-script-pipe", "1");
    setConfigValue (lines, "ModulePath", "mod-script-pipe", scriptModule.getFullPathName());
    setConfigValue (lines, "ModuleDateTime", "mod-script-pipe",
                    scriptModule.getLastModificationTime().formatted ("%Y-%m-%dT%H:%M:%S"));
    setConfigValue (lines, "GUI", "ShowSplashScreen", "0");

    // WAV exports as 32-bit float: the samples as processed, never dithered.
    setConfigValue (lines, "FileFormats/ExportFormat_SF1_Type", "WAV_10000", "6");

    if (! file.replaceWithText (lines.joinIntoString ("\n") + "\n"))
    {
        errorText = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}

bool AudacitySession::startForScripts()
{
    // Pipes left by an Audacity that was killed would take the commands.
    pipeNamed ("to").deleteFile();
    pipeNamed ("from").deleteFile();

    const juce::StringArray environment { "HOME=" + home.getFullPathName(),
                                          "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
                                          "XDG_DATA_HOME=" + home.getChildFile (".local/share").getFullPathName(),
                                          "XDG_CACHE_HOME=" + home.getChildFile (".cache").getFullPathName() };
    audacity = Subprocess::start ({ "env", "-C", workFolder.getFullPathName(), "audacity" }, environment);

    // The module opens its pipe for reading once Audacity is up; until then
    // opening it for writing finds no reader.
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (toPipe < 0 && juce::Time::getMillisecondCounter() < deadline && ! audacity->hasFinished())
    {
        toPipe = open (pipeNamed ("to").getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (toPipe < 0)
            juce::Thread::sleep (200);
    }

    if (toPipe < 0)
    {
        errorText = "Audacity's scripting pipe never opened:\n" + audacity->wait (5000).describe();
        return false;
    }

    fcntl (toPipe, F_SETFL, fcntl (toPipe, F_GETFL) & ~O_NONBLOCK);

    // Commands sent before the project window is up stay half answered.
    const auto program = juce::File ("/usr/bin/audacity").getLinkedTarget();
    while (! programShowsWindow (program, "Audacity") && juce::Time::getMillisecondCounter() < deadline
           && ! audacity->hasFinished())
        juce::Thread::sleep (200);
    juce::Thread::sleep (1000);

    if (! command ("SelectAll:", 60000))
    {
        errorText = "Audacity did not answer its first script command:\n" + audacity->wait (5000).describe();
        return false;
    }
    return true;
}

std::optional<juce::String> AudacitySession::command (const juce::String& text, int timeoutMilliseconds)
{
    if (toPipe < 0)
        return std::nullopt;

    const auto line = text + "\n";
    if (write (toPipe, line.toRawUTF8(), line.getNumBytesAsUTF8()) != static_cast<ssize_t> (line.getNumBytesAsUTF8()))
        return std::nullopt;

    // Audacity opens its answering pipe once it has a command to answer.
    if (fromPipe < 0)
        fromPipe = open (pipeNamed ("from").getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    // Answers come in order, each ending with its status line and an empty
    // line; what follows belongs to the next command.
    const std::string end = "\n\n";
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);

    for (;;)
    {
        const auto status = pending.find ("BatchCommand finished:");
        const auto stop = status == std::string::npos ? std::string::npos : pending.find (end, status);

        if (stop != std::string::npos)
        {
            const auto answer = pending.substr (0, stop + end.size());
            pending.erase (0, stop + end.size());
            return juce::String::fromUTF8 (answer.data(), static_cast<int> (answer.size())).trim();
        }

        if (juce::Time::getMillisecondCounter() > deadline || audacity->hasFinished())
            return std::nullopt;

        pollfd fd { fromPipe, POLLIN, 0 };
        if (fromPipe < 0 || poll (&fd, 1, 200) <= 0 || (fd.revents & POLLIN) == 0)
        {
            juce::Thread::sleep (fd.revents & POLLHUP ? 50 : 0);
            continue;
        }

        char chunk[4096];
        const auto n = read (fromPipe, chunk, sizeof (chunk));
        if (n > 0)
            pending.append (chunk, static_cast<size_t> (n));
    }
}

bool AudacitySession::quit (const juce::File& project)
{
    // Without a save, Exit: asks about the unsaved project and never ends.
    command ("SaveProject2: Filename=\"" + project.getFullPathName() + "\"");
    command ("Exit:", 5000);
    return audacity != nullptr && audacity->wait (30000).exitedWith (0);
}
