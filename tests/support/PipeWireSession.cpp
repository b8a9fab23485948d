/*
 * Builds a private PipeWire audio graph out of command-line tools and plays a file through an LV2
 * plug-in in it. The constructor brings up a daemon and then a filter-chain process, and gives the
 * chain's two nodes their ports. playThrough() adds a recorder and a player, links them around the
 * chain and waits for the player to end. Every program gets the same environment, which is what
 * makes them all meet at this daemon. Failures go through fail(), and the first message recorded
 * is the one error() reports.
 */
#include "support/PipeWireSession.h"

#include <csignal>

namespace
{
const juce::String stereoPorts = "mediaType: audio, mediaSubtype: raw, format: F32P, rate: 48000, channels: 2, "
                                 "position: [ FL, FR ]";

// Both strings go into the configuration text unescaped: the URI inside quotes, the controls
// between the braces of the control block. The graph's port names start with "moray:" because that
// is the name given to the plug-in's node there.
juce::String chainConfig (const juce::String& pluginUri, const juce::String& controls)
{
    return "context.properties = { log.level = 2 }\n"
           "context.spa-libs = {\n"
           "    audio.convert.* = audioconvert/libspa-audioconvert\n"
           "    support.*       = support/libspa-support\n"
           "}\n"
           "context.modules = [\n"
           "    { name = libpipewire-module-protocol-native }\n"
           "    { name = libpipewire-module-client-node }\n"
           "    { name = libpipewire-module-adapter }\n"
           "    { name = libpipewire-module-filter-chain\n"
           "        args = {\n"
           "            node.description = \"Moray\"\n"
           "            filter.graph = {\n"
           "                nodes = [ { type = lv2 name = moray plugin = \""
           + pluginUri + "\" control = { " + controls
           + " } } ]\n"
             "                inputs  = [ \"moray:audio_in_1\" \"moray:audio_in_2\" ]\n"
             "                outputs = [ \"moray:audio_out_1\" \"moray:audio_out_2\" ]\n"
             "            }\n"
             "            audio.channels = 2\n"
             "            audio.position = [ FL FR ]\n"
             "            capture.props = { node.name = \"moray_in\" media.class = Audio/Sink }\n"
             "            playback.props = { node.name = \"moray_out\" media.class = Audio/Source }\n"
             "        }\n"
             "    }\n"
             "]\n";
}
} // namespace

PipeWireSession::PipeWireSession (const juce::File& folderIn, const juce::File& lv2Bundle,
                                  const juce::String& pluginUri, const juce::String& controls)
    : folder (folderIn), runtime (folderIn.getChildFile ("runtime")), lv2Path (folderIn.getChildFile ("lv2"))
{
    runtime.createDirectory();
    lv2Path.createDirectory();
    // LV2_PATH lists folders that contain bundles, so the bundle is linked under its own name
    // inside one that holds nothing else.
    lv2Bundle.createSymbolicLink (lv2Path.getChildFile (lv2Bundle.getFileName()), true);
    const auto config = folder.getChildFile ("moray-chain.conf");
    config.replaceWithText (chainConfig (pluginUri, controls));

    daemon = Subprocess::start ({ "pipewire" }, environment());
    // The daemon's socket appearing is the sign that clients can connect; it is looked for every
    // 50 ms, up to 200 times, so for about 10 s.
    for (int waited = 0; waited < 10000 && ! runtime.getChildFile ("pipewire-0").exists(); waited += 50)
        juce::Thread::sleep (50);
    if (! runtime.getChildFile ("pipewire-0").exists())
    {
        fail ("the PipeWire daemon did not start: " + daemon->wait (1000).describe());
        return;
    }

    chain = Subprocess::start ({ "pipewire", "-c", config.getFullPathName() }, environment());
    const auto in = nodeId ("moray_in"), out = nodeId ("moray_out");
    if (in < 0 || out < 0)
    {
        fail ("the filter-chain's nodes did not appear: " + chainLog());
        return;
    }

    // The sink side takes audio in and the source side gives it out, hence the opposite
    // directions. An early return above leaves `running` false.
    running = givePorts (in, "Input") && givePorts (out, "Output");
}

// The check for a positive id matters: kill() with 0 or -1 would signal a whole group of processes
// rather than one.
PipeWireSession::~PipeWireSession()
{
    // The chain before the daemon it is a client of; each by its process id.
    for (auto* program : { &chain, &daemon })
        if (*program != nullptr && (*program)->pid() > 0)
        {
            ::kill ((*program)->pid(), SIGTERM);
            (*program)->wait (5000);
        }
}

juce::StringArray PipeWireSession::environment() const
{
    // Both runtime variables name the session's own folder, so that no tool reaches the desktop's
    // PipeWire instead.
    return { "XDG_RUNTIME_DIR=" + runtime.getFullPathName(), "PIPEWIRE_RUNTIME_DIR=" + runtime.getFullPathName(),
             "LV2_PATH=" + lv2Path.getFullPathName(), "PIPEWIRE_LOG_SYSTEMD=false" };
}

juce::String PipeWireSession::chainLog()
{
    if (chain == nullptr)
        return "no chain";
    // Output is collected only from a finished process, so asking for the log doesn't wait on a
    // live chain.
    if (! chain->hasFinished())
        return "the chain is running";
    return chain->wait (1000).describe();
}

int PipeWireSession::nodeId (const juce::String& name, int timeoutMilliseconds) const
{
    // Only the sleeps count towards the timeout: 10000 gives 101 attempts, and the time pw-dump
    // takes comes on top.
    for (int waited = 0; waited <= timeoutMilliseconds; waited += 100)
    {
        // -N turns colours off, whose escape codes would spoil the JSON. Output that doesn't parse
        // yields no array and simply leads to another attempt.
        const auto dump = juce::JSON::parse (Subprocess::run ({ "pw-dump", "-N" }, environment(), 10000).stdOut);
        if (auto* objects = dump.getArray())
            for (const auto& object : *objects)
                if (object["type"].toString() == "PipeWire:Interface:Node"
                    && object["info"]["props"]["node.name"].toString() == name)
                    return static_cast<int> (object["id"]);
        juce::Thread::sleep (100);
    }
    return -1;
}

bool PipeWireSession::givePorts (int node, const char* direction)
{
    const auto set = Subprocess::run (
        { "pw-cli", "set-param", juce::String (node), "PortConfig",
          "{ direction: " + juce::String (direction) + ", mode: dsp, format: { " + stereoPorts + " } }" },
        environment(), 10000);
    return set.exitedWith (0) || fail ("pw-cli set-param failed: " + set.describe());
}

bool PipeWireSession::link (const juce::String& from, const juce::String& to)
{
    // Fifty attempts with 100 ms after each: a link that can't be made costs at least 5 s before
    // it is reported.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        if (Subprocess::run ({ "pw-link", from, to }, environment(), 10000).exitedWith (0))
            return true;
        juce::Thread::sleep (100); // the ports may not be there yet
    }
    return fail ("pw-link " + from + " " + to + " failed");
}

bool PipeWireSession::fail (const juce::String& why)
{
    // Later failures often follow from the first, so its message is kept. The constant false lets
    // callers write `return ok || fail (...)`.
    if (errorText.isEmpty())
        errorText = why;
    return false;
}

bool PipeWireSession::playThrough (const juce::File& file, const juce::File& recording)
{
    // With any older recording gone, the check for the file at the end can only be met by this
    // run.
    recording.deleteFile();
    auto recorder = Subprocess::start ({ "pw-cat", "--record", "-P", "{ node.name = moray_test_recorder }", "--format",
                                         "f32", "--channels", "2", "--rate", "48000", recording.getFullPathName() },
                                       environment());
    auto player = Subprocess::start (
        { "pw-cat", "--playback", "-P", "{ node.name = moray_test_player }", file.getFullPathName() }, environment());

    const auto recorderNode = nodeId ("moray_test_recorder"), playerNode = nodeId ("moray_test_player");
    // The recorder is linked before the player, so the chain's output is already being captured
    // when the first sample enters. The chain stops at the first step that fails.
    const bool connected = recorderNode >= 0 && playerNode >= 0 && givePorts (recorderNode, "Input")
                           && givePorts (playerNode, "Output")
                           && link ("moray_out:capture_FL", "moray_test_recorder:input_FL")
                           && link ("moray_out:capture_FR", "moray_test_recorder:input_FR")
                           && link ("moray_test_player:output_FL", "moray_in:playback_FL")
                           && link ("moray_test_player:output_FR", "moray_in:playback_FR");

    // The dummy driver keeps time: the player takes as long as its file.
    const auto played = player->wait (connected ? 120000 : 1000);
    // Leaves time for the last samples to pass through the chain before SIGINT ends the recorder,
    // which otherwise records on without end.
    juce::Thread::sleep (500);
    ::kill (recorder->pid(), SIGINT);
    recorder->wait (5000);

    // A failed port or link step has already set the error; a node that never appeared has not, so
    // it gets its message here.
    if (! connected)
        return fail (errorText.isNotEmpty() ? errorText : juce::String ("the players' nodes did not appear"));
    if (! played.exitedWith (0))
        return fail ("pw-cat --playback: " + played.describe());
    return recording.existsAsFile() || fail ("pw-cat --record wrote nothing");
}
