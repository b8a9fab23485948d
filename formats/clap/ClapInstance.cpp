/*
 * Carries the host's calls to one processor and its parameters. init() fetches the host's
 * extensions, activate() prepares the processor if rate, block size or channel count has changed,
 * and process() then runs blocks. Within a block, applyEvents() advances a shared event cursor,
 * processRange() cuts the block at event times and at the prepared size, and processPiece() moves
 * samples through the scratch buffer. State and presets go in and out beside that path, on the
 * main thread. The active flag divides the calls: process() needs it set, selectConfig() needs it
 * clear, and flush() picks its thread by it.
 */
#include "formats/clap/ClapInstance.h"
#include "formats/clap/ClapWindow.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PresetState.h"
#include "plugin/StateDocument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Keeps the host's unsigned frame count within int and bounds the scratch buffer at 1048576
// samples a channel. Longer blocks still work, in pieces.
constexpr int largestBlockSize = 1 << 20;

/** A state is Moray's few kilobytes; a stream that goes on past this is not one. */
constexpr std::size_t largestState = 1 << 20;
} // namespace

// The function table is copied so that plugin_data can differ for each instance. The host is kept
// by reference and must outlive this object.
ClapInstance::ClapInstance (const clap_host& hostIn, const clap_plugin& functions)
    : host (hostIn), clapPlugin (functions)
{
    clapPlugin.plugin_data = this;
}

ClapInstance::~ClapInstance()
{
    // The window is declared before the processor, so left to the member order it would be
    // destroyed after it. Resetting it here makes it go first.
    window.reset();
    processor.releaseResources();
}

bool ClapInstance::init()
{
    // Extensions are asked for here, not in the constructor, because CLAP forbids get_extension()
    // before init(). Any of these pointers may stay null, so each use tests for it.
    threadCheck = hostExtension<clap_host_thread_check> (CLAP_EXT_THREAD_CHECK);
    hostPresetLoad = hostExtension<clap_host_preset_load> (CLAP_EXT_PRESET_LOAD);
    if (hostPresetLoad == nullptr)
        hostPresetLoad = hostExtension<clap_host_preset_load> (CLAP_EXT_PRESET_LOAD_COMPAT);
    hostParams = hostExtension<clap_host_params> (CLAP_EXT_PARAMS);
    parameters.setHostParams (hostParams);
    return true;
}

bool ClapInstance::onMainThread() const noexcept
{
    // A host that cannot say counts as a yes, so the guards built on this turn a call away just
    // when the host says outright that the thread is wrong.
    return threadCheck == nullptr || threadCheck->is_main_thread == nullptr || threadCheck->is_main_thread (&host);
}

bool ClapInstance::onAudioThread() const noexcept
{
    return threadCheck == nullptr || threadCheck->is_audio_thread == nullptr || threadCheck->is_audio_thread (&host);
}

void ClapInstance::prepare (double sampleRate, int blockSize)
{
    // Preparing starts the analyser afresh, which would drop the Learn take
    // a host restored before activating: the instance's state is carried
    // across it.
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    const auto layout = channels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    // The layout and the rate are set before prepareToPlay(), which prepares for what the
    // processor has been told by then. The scratch buffer takes the same channel count and block
    // size.
    processor.setBusesLayout ({ { layout }, { layout } });
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    audio.setSize (channels(), blockSize);
    audio.clear();

    const ClapParameters::ScopedHostChange unchanged (parameters, ClapParameters::mainSide);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // Recorded last, once everything is in place; activate() compares against it.
    prepared = std::pair { sampleRate, blockSize };
}

bool ClapInstance::activate (double sampleRate, std::uint32_t, std::uint32_t maxFrames)
{
    // Written as a negated comparison so that a NaN rate, for which every comparison is false, is
    // refused along with zero and negative ones.
    if (active || ! onMainThread() || ! (sampleRate > 0.0 && std::isfinite (sampleRate)) || maxFrames == 0)
        return false;

    const auto blockSize = static_cast<int> (std::min<std::uint32_t> (maxFrames, largestBlockSize));
    // Activating twice at 48000 Hz and 512 frames prepares once and then merely resets. After a
    // switch from stereo to mono the pair still matches, but the buffer has two channels against
    // one wanted, so it prepares again.
    if (prepared != std::pair { sampleRate, blockSize } || audio.getNumChannels() != channels())
        prepare (sampleRate, blockSize);
    else
        processor.reset();

    active = true;
    return true;
}

void ClapInstance::deactivate()
{
    // The processor stays prepared, which is what lets the next activate() with the same settings
    // get by with a reset.
    if (onMainThread())
        active = false;
}

void ClapInstance::reset() noexcept
{
    if (active)
        processor.reset();
}

bool ClapInstance::audioPortInfo (std::uint32_t index, bool, clap_audio_port_info& info) const noexcept
{
    if (index != 0)
        return false;

    // Zeroing first also ends the name: strncpy() below writes at most all but the last byte,
    // which stays 0.
    info = {};
    info.id = 0;
    std::strncpy (info.name, channels() == 1 ? "Mono" : "Stereo", sizeof (info.name) - 1);
    info.flags = CLAP_AUDIO_PORT_IS_MAIN;
    info.channel_count = static_cast<std::uint32_t> (channels());
    info.port_type = channels() == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    // The in-place partner is the port with id 0 on the other side, as input and output are both
    // described with that id.
    info.in_place_pair = 0;
    return true;
}

bool ClapInstance::configInfo (std::uint32_t index, clap_audio_ports_config& out) noexcept
{
    if (index >= configCount())
        return false;

    // The index is compared with the mono config's id itself, so that id has to stay below
    // configCount() or mono would not be listed.
    const bool mono = index == clap_layout::mono;
    out = {};
    out.id = mono ? clap_layout::mono : clap_layout::stereo;
    std::strncpy (out.name, mono ? "Mono" : "Stereo", sizeof (out.name) - 1);
    out.input_port_count = out.output_port_count = 1;
    out.has_main_input = out.has_main_output = true;
    out.main_input_channel_count = out.main_output_channel_count = mono ? 1 : 2;
    out.main_input_port_type = out.main_output_port_type = mono ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    return true;
}

bool ClapInstance::selectConfig (clap_id wanted)
{
    // The channel count may not change under a running process(), whose scratch buffer was sized
    // for the old one. The new config is just stored here; the next activate() sees the mismatch
    // and prepares.
    if (active || ! onMainThread() || (wanted != clap_layout::stereo && wanted != clap_layout::mono))
        return false;

    config = wanted;
    return true;
}

std::uint32_t ClapInstance::tailSamples() const noexcept
{
    // Before the first prepare() there is no rate, so 48000 stands in. The result is rounded up,
    // so 0.48 of a sample counts as 1, and an endless tail is held at INT32_MAX, which CLAP reads
    // as infinite.
    const auto rate = prepared ? prepared->first : 48000.0;
    const auto samples = std::ceil (processor.getTailLengthSeconds() * rate);
    return static_cast<std::uint32_t> (juce::jlimit (0.0, static_cast<double> (INT32_MAX), samples));
}

//==============================================================================
clap_process_status ClapInstance::process (const clap_process& p) noexcept
{
    if (! active || ! onAudioThread())
        return CLAP_PROCESS_ERROR;

    const ClapParameters::ScopedSending sending (parameters, ClapParameters::audioSide);
    // The cursor starts over for each block. With no event list the count is 0, so applyEvents()
    // does not touch the null pointer.
    eventIndex = 0;
    eventCount = p.in_events != nullptr && p.in_events->size != nullptr ? p.in_events->size (p.in_events) : 0;

    processRange (p, 0, p.frames_count);
    // Takes the events left over: those timed at or past the block's end, and the whole list when
    // the block has no frames and processRange() does nothing.
    applyEvents (p.in_events, std::numeric_limits<std::uint32_t>::max());

    if (p.out_events != nullptr && p.out_events->try_push != nullptr)
        parameters.sendEdits (*p.out_events, 0);

    return CLAP_PROCESS_CONTINUE;
}

std::uint32_t ClapInstance::applyEvents (const clap_input_events* in, std::uint32_t upTo) noexcept
{
    // The host lists its events in time order; one out of order takes
    // effect where the block has got to.
    for (; eventIndex < eventCount; ++eventIndex)
    {
        // An event the host gives as null is skipped, without ending the list.
        const auto* event = in->get != nullptr ? in->get (in, eventIndex) : nullptr;
        if (event == nullptr)
            continue;
        // The cursor stays on this event, so the next call begins with it.
        if (event->time > upTo)
            return event->time;
        parameters.applyEvent (*event, ClapParameters::audioSide);
    }
    // No event is left; processRange() clamps this to the end of the block.
    return std::numeric_limits<std::uint32_t>::max();
}

void ClapInstance::processRange (const clap_process& p, std::uint32_t begin, std::uint32_t end) noexcept
{
    // At least 1, since activate() refuses a block size of 0; with 0 the inner loop below would
    // not advance.
    const auto blockSize = static_cast<std::uint32_t> (audio.getNumSamples());

    // With 512 frames, a prepared size of 256 and events at 0 and 100, the pieces are 0 to 100,
    // 100 to 356 and 356 to 512. The lower clamp bound of position + 1 guarantees progress on each
    // turn.
    for (auto position = begin; position < end;)
    {
        // Up to the next event's sample, or the block's end.
        const auto until = std::clamp (applyEvents (p.in_events, position), position + 1, end);
        for (; position < until; position += std::min (blockSize, until - position))
            processPiece (p, position, std::min (blockSize, until - position));
    }
}

void ClapInstance::processPiece (const clap_process& p, std::uint32_t offset, std::uint32_t frames) noexcept
{
    const auto n = static_cast<int> (frames);
    const auto numChannels = channels();
    // A view onto the scratch buffer's memory, not a copy, so the frames must not exceed the
    // prepared size; processRange() sees to that.
    juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), numChannels, n);

    const auto* input = p.audio_inputs_count > 0 ? p.audio_inputs : nullptr;
    const auto* output = p.audio_outputs_count > 0 ? p.audio_outputs : nullptr;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto channel = static_cast<std::uint32_t> (c);
        // A missing port, channel or pointer gives null, and the channel is then fed silence.
        const float* source = input != nullptr && input->data32 != nullptr && channel < input->channel_count
                                  ? input->data32[channel]
                                  : nullptr;
        // All input is copied out before any output of this piece is written, so the host may pass
        // the same buffers for both.
        if (source != nullptr)
            block.copyFrom (c, 0, source + offset, n);
        else
            block.clear (c, 0, n);
    }

    processor.processBlock (block, midi);

    if (output == nullptr || output->data32 == nullptr)
        return;

    for (std::uint32_t c = 0; c < output->channel_count; ++c)
        if (auto* destination = output->data32[c])
        {
            // Output channels beyond the layout repeat its last one: in mono, a host buffer with
            // two channels gets the same signal in both.
            const auto* source = block.getReadPointer (std::min (static_cast<int> (c), numChannels - 1));
            std::copy (source, source + n, destination + offset);
        }
}

void ClapInstance::flush (const clap_input_events* in, const clap_output_events* out) noexcept
{
    // The audio thread's while active, the main thread's otherwise.
    if (active ? ! onAudioThread() : ! onMainThread())
        return;

    // The event times are not used here: with no audio to split, the events are applied in list
    // order, all at once.
    const auto side = active ? ClapParameters::audioSide : ClapParameters::mainSide;
    const ClapParameters::ScopedSending sending (parameters, side);
    const auto count = in != nullptr && in->size != nullptr ? in->size (in) : 0;
    for (std::uint32_t i = 0; i < count; ++i)
        if (const auto* event = in->get != nullptr ? in->get (in, i) : nullptr)
            parameters.applyEvent (*event, side);

    if (out != nullptr && out->try_push != nullptr)
        parameters.sendEdits (*out, 0);
}

//==============================================================================
bool ClapInstance::save (const clap_ostream& stream)
{
    if (! onMainThread() || stream.write == nullptr)
        return false;

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    const auto* bytes = static_cast<const char*> (state.getData());
    for (std::size_t done = 0; done < state.getSize();)
    {
        // The stream may take less than it is offered: of 5000 bytes it might take 4096, and the
        // next turn offers the other 904.
        const auto written = stream.write (&stream, bytes + done, state.getSize() - done);
        // Zero counts as failure too, or a stream that takes nothing would keep the loop going for
        // good.
        if (written <= 0)
            return false;
        done += static_cast<std::size_t> (written);
    }
    return true;
}

bool ClapInstance::load (const clap_istream& stream)
{
    if (! onMainThread() || stream.read == nullptr)
        return false;

    // The host may hand the bytes over in pieces of any size.
    juce::MemoryBlock state;
    char piece[4096];
    for (;;)
    {
        const auto got = stream.read (&stream, piece, sizeof (piece));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        state.append (piece, static_cast<std::size_t> (got));
        // Tested after each piece, so an endless stream is given up at most 4096 bytes past the
        // limit.
        if (state.getSize() > largestState)
            return false;
    }

    // A damaged state, or another plug-in's, changes nothing.
    const auto document = StateDocument::read (state.getData(), state.getSize());
    // The root tag has to match the processor's own state type, and this is settled before the
    // processor is touched.
    if (document == nullptr || ! document->hasTagName (processor.apvts.state.getType()))
        return false;

    const ClapParameters::ScopedHostChange fromHost (parameters, ClapParameters::mainSide);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    return true;
}

bool ClapInstance::loadPreset (std::uint32_t locationKind, const char* location, const char* loadKey)
{
    if (! onMainThread())
        return false;

    // The key is looked up just for the plug-in's own location, whose path must be null; a file
    // location ends in the error below.
    const auto* preset =
        locationKind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && location == nullptr && loadKey != nullptr
            ? findFactoryPreset (loadKey)
            : nullptr;
    // An unknown key and a preset whose state cannot be made both end up empty here and share one
    // error report.
    const auto state = preset != nullptr ? factoryPresetState (*preset) : std::nullopt;

    if (! state.has_value())
    {
        if (hostPresetLoad != nullptr && hostPresetLoad->on_error != nullptr)
            hostPresetLoad->on_error (&host, locationKind, location, loadKey, 0, "Moray has no such preset");
        return false;
    }

    {
        // The braces end this scope before the host is called, so its callbacks run with the host
        // change already over.
        const ClapParameters::ScopedHostChange fromHost (parameters, ClapParameters::mainSide);
        processor.setStateInformation (state->getData(), static_cast<int> (state->getSize()));
    }

    // The host is told to read the values again first, and then that the preset is loaded.
    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (&host, CLAP_PARAM_RESCAN_VALUES);
    if (hostPresetLoad != nullptr && hostPresetLoad->loaded != nullptr)
        hostPresetLoad->loaded (&host, locationKind, location, loadKey);
    return true;
}
