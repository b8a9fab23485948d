// Moray.lv2: the LV2 plug-in's entry point, lv2_descriptor(), and its instances.

#include "formats/lv2/Lv2Instance.h"
#include "formats/lv2/Lv2Layout.h"

#include <lv2/atom/util.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace
{
constexpr int defaultBlockSize = 8192, largestBlockSize = 1 << 20;

const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    // A host may give no feature list at all.
    for (auto* const* feature = features; features != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;
    return nullptr;
}

/** The host's maximum block length, if its options give one: a 4-byte
    atom:Int as LV2 has it, or an 8-byte one as Audacity 3.2 passes it, or an
    atom:Long.
*/
std::optional<std::int64_t> maxBlockLength (const LV2_Options_Option* options, const Lv2Urids& urids)
{
    for (auto* option = options; option != nullptr && option->key != 0; ++option)
    {
        if (option->key != urids.maxBlockLength || option->value == nullptr)
            continue;

        if (option->type == urids.atomInt && option->size == sizeof (std::int32_t))
            return juce::readUnaligned<std::int32_t> (option->value);
        if ((option->type == urids.atomInt || option->type == urids.atomLong) && option->size == sizeof (std::int64_t))
            return juce::readUnaligned<std::int64_t> (option->value);
    }
    return std::nullopt;
}

/** A host's number in an atom, if it is one: a float, a double, or a whole
    number of the size its type has.
*/
std::optional<double> numberIn (const LV2_Atom& atom, const Lv2Urids& urids)
{
    const auto* body = LV2_ATOM_BODY_CONST (&atom);

    if (atom.type == urids.atomFloat && atom.size == sizeof (float))
        return juce::readUnaligned<float> (body);
    if (atom.type == urids.atomDouble && atom.size == sizeof (double))
        return juce::readUnaligned<double> (body);
    if (atom.type == urids.atomInt && atom.size == sizeof (std::int32_t))
        return juce::readUnaligned<std::int32_t> (body);
    if (atom.type == urids.atomLong && atom.size == sizeof (std::int64_t))
        return static_cast<double> (juce::readUnaligned<std::int64_t> (body));
    return std::nullopt;
}
} // namespace

Lv2Instance* Lv2Instance::create (double sampleRate, const LV2_Feature* const* features)
{
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)))
        return nullptr;

    const auto map = Lv2Urids::Map::from (static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map)));
    const Lv2Urids urids (map);
    const auto hostBlock =
        maxBlockLength (static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options)), urids);
    const auto blockSize = hostBlock && *hostBlock > 0
                               ? static_cast<int> (std::min<std::int64_t> (*hostBlock, largestBlockSize))
                               : defaultBlockSize;

    return new Lv2Instance (sampleRate, blockSize, map);
}

Lv2Instance::Lv2Instance (double sampleRate, int blockSize, const Lv2Urids::Map& map) : urids (map)
{
    // Prepared here, not in activate(): a host restores a session's state
    // between the two, and preparing would drop the Learn take it holds.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    audio.setSize (2, blockSize);
    audio.clear();
}

Lv2Instance::~Lv2Instance()
{
    processor.releaseResources();
}

void Lv2Instance::connect (std::uint32_t port, void* data) noexcept
{
    using namespace lv2_layout;

    switch (port)
    {
        case audioIn1: audioIn[0] = static_cast<const float*> (data); return;
        case audioIn2: audioIn[1] = static_cast<const float*> (data); return;
        case audioOut1: audioOut[0] = static_cast<float*> (data); return;
        case audioOut2: audioOut[1] = static_cast<float*> (data); return;
        case atomIn: eventsIn = static_cast<const LV2_Atom_Sequence*> (data); return;
        case atomOut: eventsOut = static_cast<LV2_Atom_Sequence*> (data); return;
        case latency: latencyPort = static_cast<float*> (data); return;
        case freeWheeling: freeWheelingPort = static_cast<const float*> (data); return;
        case enabled: enabledPort = static_cast<const float*> (data); return;
        default: break;
    }

    if (port >= firstParameter && port < numPorts)
        controls.connect (port - firstParameter, static_cast<float*> (data));
}

void Lv2Instance::activate() noexcept
{
    // Activated again after a deactivate: LV2 asks for a fresh start, as if
    // the audio before had never been heard (the settings and Learn's take stay).
    if (std::exchange (deactivated, false))
        processor.reset();
}

void Lv2Instance::deactivate() noexcept
{
    deactivated = true;
}

void Lv2Instance::run (std::uint32_t numSamples) noexcept
{
    controls.takeFromPorts();
    runEvents();
    processor.setNonRealtime (freeWheelingPort != nullptr && *freeWheelingPort > 0.5f);

    // A run longer than prepared (hosts that give no bounded block lengths)
    // goes through in blocks of the prepared size.
    const auto blockSize = static_cast<std::uint32_t> (audio.getNumSamples());
    for (std::uint32_t done = 0; done < numSamples; done += blockSize)
        processBlock (done, std::min (blockSize, numSamples - done));

    controls.reportToPorts();

    if (latencyPort != nullptr)
        *latencyPort = static_cast<float> (processor.getLatencySamples());

    writeEmptyOutputSequence();
}

void Lv2Instance::runEvents() noexcept
{
    if (eventsIn == nullptr || eventsIn->atom.type != urids.atomSequence)
        return;

    // A patch:Set of a parameter's property, as hosts that know patch messages send.
    LV2_ATOM_SEQUENCE_FOREACH (eventsIn, event)
    {
        const auto& body = event->body;
        if (body.type != urids.atomObject && body.type != urids.atomBlank)
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&body);
        if (object->body.otype != urids.patchSet)
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, urids.patchProperty, &property, urids.patchValue, &value, 0);

        if (property == nullptr || value == nullptr || property->type != urids.atomUrid
            || property->size != sizeof (LV2_URID))
            continue;

        const auto key = reinterpret_cast<const LV2_Atom_URID*> (property)->body;
        const auto number = numberIn (*value, urids);

        for (std::size_t i = 0; number && i < parameters::count; ++i)
            if (urids.parameterProperties[i] == key)
                controls.setFromHost (i, *number);
    }
}

void Lv2Instance::processBlock (std::uint32_t offset, std::uint32_t numSamples) noexcept
{
    const auto n = static_cast<int> (numSamples);
    juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, n);

    for (int c = 0; c < 2; ++c)
    {
        if (audioIn[c] != nullptr)
            block.copyFrom (c, 0, audioIn[c] + offset, n);
        else
            block.clear (c, 0, n);
    }

    if (enabledPort == nullptr || *enabledPort > 0.5f)
        processor.processBlock (block, midi);
    else
        processor.processBlockBypassed (block, midi);

    for (int c = 0; c < 2; ++c)
        if (audioOut[c] != nullptr)
            std::copy (block.getReadPointer (c), block.getReadPointer (c) + n, audioOut[c] + offset);
}

void Lv2Instance::writeEmptyOutputSequence() noexcept
{
    // Unconnected, as PipeWire's filter-chain, ffmpeg and ecasound leave it.
    if (eventsOut == nullptr || eventsOut->atom.size < sizeof (LV2_Atom_Sequence_Body))
        return;

    eventsOut->atom.type = urids.atomSequence;
    eventsOut->atom.size = sizeof (LV2_Atom_Sequence_Body);
    eventsOut->body.unit = 0;
    eventsOut->body.pad = 0;
}

LV2_State_Status Lv2Instance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto state = block.toBase64Encoding();
    const auto flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;

    store (handle, urids.stateString, state.toRawUTF8(), state.getNumBytesAsUTF8() + 1, urids.atomString, flags);

    const auto hostControls = controls.savedText();
    store (handle, urids.hostControls, hostControls.toRawUTF8(), hostControls.getNumBytesAsUTF8() + 1, urids.atomString,
           flags);
    return LV2_STATE_SUCCESS;
}

LV2_State_Status Lv2Instance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    std::size_t size = 0;
    std::uint32_t type = 0, flags = 0;

    // A preset of JUCE's LV2 wrapper for plug-ins with programs names one by
    // index. Moray has one program: such a state changes nothing.
    const auto* program = retrieve (handle, urids.program, &size, &type, &flags);
    if (program != nullptr && type == urids.atomInt && size == sizeof (std::int32_t))
    {
        processor.setCurrentProgram (juce::readUnaligned<std::int32_t> (program));
        return LV2_STATE_SUCCESS;
    }

    const auto* data = retrieve (handle, urids.stateString, &size, &type, &flags);

    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != urids.atomString)
        return LV2_STATE_ERR_BAD_TYPE;

    // Text that is not base 64 (which is printable ASCII) is a damaged
    // state, and is answered as one.
    const auto* text = static_cast<const char*> (data);
    const auto length = strnlen (text, size);
    juce::MemoryBlock block;
    if (! std::all_of (text, text + length, [] (char c) { return c > ' ' && c < 127; })
        || ! block.fromBase64Encoding (
            juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + length))))
        return LV2_STATE_ERR_UNKNOWN;

    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    const auto* hostControls = retrieve (handle, urids.hostControls, &size, &type, &flags);
    if (hostControls != nullptr && type == urids.atomString)
        controls.restoreFromText (static_cast<const char*> (hostControls), size);

    return LV2_STATE_SUCCESS;
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (std::uint32_t index)
{
    static const LV2_Descriptor descriptor {
        lv2_layout::uri,
        [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        { return Lv2Instance::create (sampleRate, features); },
        [] (LV2_Handle instance, std::uint32_t port, void* data)
        { static_cast<Lv2Instance*> (instance)->connect (port, data); },
        [] (LV2_Handle instance) { static_cast<Lv2Instance*> (instance)->activate(); },
        [] (LV2_Handle instance, std::uint32_t numSamples) { static_cast<Lv2Instance*> (instance)->run (numSamples); },
        [] (LV2_Handle instance) { static_cast<Lv2Instance*> (instance)->deactivate(); },
        [] (LV2_Handle instance)
        {
            // The processor's timers run on JUCE's message thread, and a host
            // ends an instance on a thread of its own: the instance goes with
            // the message manager locked, so that no timer runs on a
            // half-destroyed processor. JUCE and the thread outlive the lock.
            const juce::ScopedJuceInitialiser_GUI juce;
            const juce::SharedResourcePointer<PluginMessageThread> messageThread;
            const juce::MessageManagerLock lock;
            delete static_cast<Lv2Instance*> (instance);
        },
        [] (const char* uri) -> const void*
        {
            static const LV2_State_Interface state {
                [] (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, std::uint32_t,
                    const LV2_Feature* const*) { return static_cast<Lv2Instance*> (instance)->save (store, handle); },
                [] (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, std::uint32_t,
                    const LV2_Feature* const*)
                { return static_cast<Lv2Instance*> (instance)->restore (retrieve, handle); }
            };
            return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
        },
    };

    return index == 0 ? &descriptor : nullptr;
}
