#include "support/JackSession.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <unistd.h>

namespace
{
juce::String uniqueServerName()
{
    static std::atomic<int> counter { 0 };
    return "moray-test-" + juce::String (getpid()) + "-" + juce::String (++counter);
}
} // namespace

JackSession::JackSession() : name (uniqueServerName())
{
    // Synchronous: each cycle waits for every client to finish, however busy
    // the machine, and the dummy backend has no hardware to fall behind, so a
    // late client delays the audio and never drops any of it.
    server = Subprocess::start ({ "jackd", "--no-realtime", "--sync", "--timeout", "2000", "-n", name, "-d", "dummy",
                                  "-r", "48000", "-p", "256" },
                                environment());

    for (int tries = 0; tries < 100 && ! running; ++tries)
    {
        if (server->hasFinished())
            break;
        running = Subprocess::run ({ "jack_lsp" }, environment(), 5000).stdOut.contains ("system:capture_1");
        if (! running)
            juce::Thread::sleep (100);
    }

    if (! running)
        errorText = "the JACK server did not start: " + server->wait (2000).describe();
}

JackSession::~JackSession()
{
    // The server first: a synchronous server whose client vanished mid-cycle
    // waits for it and never ends, while one asked to stop with its clients
    // still there ends at once. The clients then end by their ids.
    server.reset();
    clients.clear();

    // What the clients leave of this server in shared memory (semaphores
    // named after it), now that nothing uses it.
    for (const auto& left :
         juce::File ("/dev/shm").findChildFiles (juce::File::findFiles, false, "jack*_" + name + "_*"))
        left.deleteFile();
}

juce::StringArray JackSession::environment (juce::StringArray extra) const
{
    // Clients never start a server of their own, and find only this one.
    extra.addArray ({ "JACK_DEFAULT_SERVER=" + name, "JACK_NO_START_SERVER=1", "JACK_NO_AUDIO_RESERVATION=1" });
    return extra;
}

Subprocess::Running& JackSession::start (const juce::StringArray& command, const juce::StringArray& extraEnvironment,
                                         bool keepInputOpen)
{
    clients.push_back (Subprocess::start (command, environment (extraEnvironment), keepInputOpen));
    return *clients.back();
}

juce::StringArray JackSession::waitForPorts (const juce::String& prefix, int count, int timeoutMilliseconds) const
{
    juce::StringArray found;
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);

    do
    {
        found.clear();
        for (const auto& port :
             juce::StringArray::fromLines (Subprocess::run ({ "jack_lsp" }, environment(), 5000).stdOut))
            if (port.startsWith (prefix))
                found.add (port);

        if (found.size() >= count)
            break;
        juce::Thread::sleep (100);
    } while (juce::Time::getMillisecondCounter() < deadline);

    return found;
}

bool JackSession::connect (const juce::String& from, const juce::String& to) const
{
    return Subprocess::run ({ "jack_connect", from, to }, environment(), 10000).exitedWith (0);
}

bool JackSession::playThrough (const juce::File& file, const juce::String& inputPort, const juce::String& outputPort,
                               const juce::File& recording)
{
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
    {
        errorText = "cannot read " + file.getFullPathName();
        return false;
    }

    // Ring buffers of a second or more between each program's disk thread
    // and its JACK callback, so that a busy machine delays the disk without
    // starving or overflowing the audio. jack-play stops once the end of the
    // file is in its buffer, so the file's silence at the end must outlast it.
    const juce::String playerFrames ("48000"), recorderFrames ("262144");

    // jack-record runs for a whole number of seconds; it starts before the
    // player and stops well after the player's last sample.
    const auto seconds = static_cast<int> (static_cast<double> (reader->lengthInSamples) / reader->sampleRate) + 5;
    recording.deleteFile();
    auto& recorder = start (
        { "jack-record", "-n", "1", "-b", recorderFrames, "-t", juce::String (seconds), recording.getFullPathName() });
    const auto recorderPort = waitForPorts ("jack-record", 1);

    // jack-play and jack-record connect nothing themselves. The player starts
    // the moment it is up, so the file begins with silence to cover the
    // connecting, and ends with some, as jack-play stops once the end of the
    // file is in its buffer.
    if (recorderPort.size() != 1 || ! connect (outputPort, recorderPort[0]))
    {
        errorText = "could not record " + outputPort;
        return false;
    }

    auto& player = start ({ "jack-play", "-c", "3", "-b", playerFrames, file.getFullPathName() });
    const auto playerPort = waitForPorts ("jack-play", 1, 5000);
    if (playerPort.size() != 1 || ! connect (playerPort[0], inputPort))
    {
        errorText = "could not play into " + inputPort + ": " + player.wait (1000).describe();
        return false;
    }

    const auto played = player.wait ((seconds + 10) * 1000);
    const auto recorded = recorder.wait ((seconds + 10) * 1000);

    if (! played.exitedWith (0) || ! recorded.exitedWith (0) || ! recording.existsAsFile())
    {
        errorText = "playing through " + inputPort + " failed:\njack-play " + played.describe() + "\njack-record "
                    + recorded.describe();
        return false;
    }

    return true;
}
