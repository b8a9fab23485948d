/*
 * Finds a plug-in through a JUCE format, creates it and prepares it for playback, and reaches into
 * the hosted instance for parameters and VST3-specific calls. load() carries the main path:
 * describe the file, instantiate the first match, apply the bus layout, then prepare. A failure on
 * that path comes back as a null instance with text in the error. The VST3-only calls go through
 * visitors handed to getExtensions(), whose result stays false unless the plug-in presents a VST3
 * client.
 */
#include "host/PluginLoader.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>

namespace hosting
{
juce::OwnedArray<juce::PluginDescription> describe (juce::AudioPluginFormat& format, const juce::File& file)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, file.getFullPathName());
    return found;
}

// Each early return leaves the instance null and the error filled, so callers can test the
// instance alone. The descriptions in found are owned here and end with this call.
LoadResult load (juce::AudioPluginFormat& format, const juce::File& file, const LoadOptions& options)
{
    LoadResult result;
    const auto found = describe (format, file);

    if (found.isEmpty())
    {
        result.error = file.getFullPathName() + " holds no " + format.getName() + " plug-in that could be loaded";
        return result;
    }

    // The format writes its own reason into result.error on failure; the branch below puts the
    // file's path in front of it.
    result.instance =
        format.createInstanceFromDescription (*found[0], options.sampleRate, options.blockSize, result.error);
    auto& instance = result.instance;

    if (instance == nullptr)
    {
        result.error = "could not load " + file.getFullPathName() + ": " + result.error;
        return result;
    }

    // An empty layout on both sides means the plug-in keeps its default; one non-empty side is
    // enough to request the whole layout.
    if (! options.layout.inputBuses.isEmpty() || ! options.layout.outputBuses.isEmpty())
    {
        if (! instance->setBusesLayout (options.layout))
        {
            result.error = found[0]->name + " refused the layout "
                           + options.layout.getMainInputChannelSet().getDescription() + " to "
                           + options.layout.getMainOutputChannelSet().getDescription();
            // Drops the instance that was created, so that a refused layout is reported like any
            // other failed load.
            instance.reset();
            return result;
        }
    }

    if (options.enableAllBuses)
        instance->enableAllBuses();

    // Buses and the realtime flag are settled before prepareToPlay(), since a plug-in sizes its
    // buffers and picks its processing there from what is set by then.
    instance->setNonRealtime (! options.realtime);
    instance->prepareToPlay (options.sampleRate, options.blockSize);
    return result;
}

LoadResult loadVst3 (const juce::File& bundle, const LoadOptions& options)
{
    juce::VST3PluginFormat format;
    return load (format, bundle, options);
}

juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout result;
    result.inputBuses.add (in);
    result.outputBuses.add (out);
    return result;
}

// Any count other than 1 gives stereo on both sides, so 2 and 6 have the same result.
juce::AudioProcessor::BusesLayout layoutForChannels (int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    return layout (set, set);
}

// Accepts either form of identifier: the text itself, or the decimal text of the number derived
// from it for VST3. Parameters that are not hosted ones carry no identifier and are passed over.
juce::AudioProcessorParameter* parameterWithId (juce::AudioProcessor& processor, const juce::String& id)
{
    // JUCE's wrapper keeps the numbers below 2^31 for Studio One, as its default is.
    const auto vst3Id = juce::String (juce::VST3ClientExtensions::convertJuceParameterId (id, true));

    for (auto* parameter : processor.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == id || hosted->getParameterID() == vst3Id)
                return parameter;

    return nullptr;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    // Names are compared exactly, case included, and cut at 100 characters; with duplicates the
    // first in the plug-in's order wins.
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (100) == name)
            return parameter;

    return nullptr;
}

bool applyVstPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& presetFile)
{
    // Holds a reference to the caller's block, which is enough because the visit ends before this
    // function returns.
    struct Visitor final : juce::ExtensionsVisitor
    {
        const juce::MemoryBlock& data;
        bool applied = false;

        explicit Visitor (const juce::MemoryBlock& d) : data (d) {}
        void visitVST3Client (const VST3Client& client) override { applied = client.setPreset (data); }
    };

    Visitor visitor (presetFile);
    plugin.getExtensions (visitor);
    return visitor.applied;
}

// Turns a plain value into the 0 to 1 range that getText() expects. For a choice the index is
// divided by the last index: with 3 steps, index 1 becomes 1 / 2 = 0.5. Other parameters parse the
// number as typed text, so their own range and skew apply.
juce::String textFor (const juce::AudioProcessorParameter& parameter, float plainValue)
{
    const int steps = parameter.getNumSteps();
    // More than one step keeps the division below from dividing by zero; the upper bound sends
    // finely stepped parameters through their text conversion instead.
    const bool choice = parameter.isDiscrete() && steps > 1 && steps < 1000;
    const auto normalised =
        choice ? plainValue / static_cast<float> (steps - 1) : parameter.getValueForText (juce::String (plainValue));
    return parameter.getText (normalised, 100);
}

bool restoreComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& componentState)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        const juce::MemoryBlock& data;
        bool restored = false;

        explicit Visitor (const juce::MemoryBlock& d) : data (d) {}

        void visitVST3Client (const VST3Client& client) override
        {
            auto* component = client.getIComponentPtr();
            if (component == nullptr)
                return;

            // The stream reads the caller's bytes in place, hence the const_cast; setState() is
            // meant only to read from it. It lives on the stack, so it is valid for this one call.
            Steinberg::MemoryStream stream (const_cast<void*> (data.getData()),
                                            static_cast<Steinberg::TSize> (data.getSize()));
            restored = component->setState (&stream) == Steinberg::kResultTrue;
        }
    };

    Visitor visitor (componentState);
    plugin.getExtensions (visitor);
    return visitor.restored;
}
bool restartProcessing (juce::AudioPluginInstance& plugin)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        bool restarted = false;

        void visitVST3Client (const VST3Client& client) override
        {
            // Asks the component for its audio processor interface; a null component or one
            // without that interface gives null, and the result stays false.
            Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor (client.getIComponentPtr());
            if (processor == nullptr)
                return;

            // Processing is switched on again only if switching it off was accepted, and any
            // answer but kResultOk to either call gives false.
            restarted = processor->setProcessing (false) == Steinberg::kResultOk
                        && processor->setProcessing (true) == Steinberg::kResultOk;
        }
    };

    Visitor visitor;
    plugin.getExtensions (visitor);
    return visitor.restarted;
}
} // namespace hosting
