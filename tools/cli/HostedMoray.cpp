#include "HostedMoray.h"

#include "AudioFiles.h"
#include "CliError.h"
#include "Commands.h"
#include "FileNames.h"
#include "SavedState.h"
#include "host/MessagePump.h"
#include "host/PluginLoader.h"

#include <cmath>

namespace
{
/** Strictly a decimal number: "-24", "3.5", "+2", ".5" but not "4:1", "2dB" or "". */
bool isNumber (const juce::String& text)
{
    const auto body = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;
    return body.isNotEmpty() && body.containsOnly ("0123456789.") && body.containsAnyOf ("0123456789")
           && body.indexOfChar ('.') == body.lastIndexOfChar ('.');
}

/** The texts a discrete parameter can show, in order: "On"/"Off" style or the choices. */
juce::StringArray choicesOf (const juce::AudioProcessorParameter& parameter)
{
    juce::StringArray choices;
    const int steps = parameter.getNumSteps();

    for (int i = 0; i < steps; ++i)
        choices.add (parameter.getText (static_cast<float> (i) / static_cast<float> (steps - 1), 100));

    return choices;
}

float normalisedForChoice (const juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    const auto choices = choicesOf (parameter);
    auto index = choices.indexOf (text, true);

    // Switches also take the usual spellings of on and off.
    if (index < 0 && parameter.isBoolean())
    {
        if (juce::StringArray { "on", "true", "yes", "1" }.contains (text, true))
            index = 1;
        else if (juce::StringArray { "off", "false", "no", "0" }.contains (text, true))
            index = 0;
    }

    if (index < 0)
        return -1.0f;

    return static_cast<float> (index) / static_cast<float> (choices.size() - 1);
}
} // namespace

juce::File HostedMoray::locateBundle (const juce::String& explicitPath)
{
    if (explicitPath.isNotEmpty())
    {
        const auto bundle = folderArgument (explicitPath, "--plugin");

        if (! bundle.exists())
            throw CliError ("no plug-in at " + shownPath (bundle) + " (--plugin)");

        return bundle;
    }

    // Installed beside this program, else the bundle of its own build, else
    // the one installed for this user.
    const auto self = programFolder();
    const juce::File candidates[] = {
        self.getChildFile (MORAY_INSTALLED_BUNDLE),
        self.getChildFile (MORAY_BUILT_BUNDLE),
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Moray.vst3"),
    };

    for (const auto& candidate : candidates)
        if (candidate.isDirectory())
            return candidate;

    throw CliError ("Moray.vst3 not found in " + candidates[0].getFullPathName() + " or "
                    + candidates[2].getFullPathName() + ": install Moray, or pass --plugin PATH");
}

void HostedMoray::checkSettings (const juce::File& bundle, const std::vector<ParameterSetting>& settings)
{
    if (settings.empty())
        return;

    HostedMoray probe (bundle, 1, 48000.0);
    for (const auto& setting : settings)
        probe.set (setting);
}

juce::String HostedMoray::describeBundle (const juce::String& explicitPath)
{
    try
    {
        const auto bundle = locateBundle (explicitPath);
        juce::VST3PluginFormat format;
        const auto found = hosting::describe (format, bundle);

        if (found.isEmpty())
            return shownPath (bundle) + " holds no VST3 plug-in that could be loaded";

        return found[0]->name + " " + found[0]->version + " (VST3): " + bundle.getFullPathName();
    }
    catch (const CliError& error)
    {
        return error.what();
    }
}

HostedMoray::HostedMoray (const juce::File& bundle, int numChannels, double sampleRate, int blockSizeToUse)
    : channels (numChannels), blockSize (blockSizeToUse)
{
    juce::VST3PluginFormat format;
    const auto found = hosting::describe (format, bundle);

    if (found.isEmpty())
        throw CliError (shownPath (bundle) + " holds no VST3 plug-in that could be loaded");

    if (found[0]->name != "Moray")
        throw CliError (shownPath (bundle) + " is " + found[0]->name + ", not Moray");

    auto loaded =
        hosting::load (format, bundle, { hosting::layoutForChannels (numChannels), sampleRate, blockSize, false });

    if (loaded.instance == nullptr)
        throw CliError (loaded.error);

    instance = std::move (loaded.instance);

    // The plug-in writes release last when it proposes settings.
    parameter (parameters::release).addListener (&releaseEdits);
}

HostedMoray::~HostedMoray()
{
    parameter (parameters::release).removeListener (&releaseEdits);
    instance->releaseResources();
}

void HostedMoray::setModes (const std::vector<ParameterSetting>& modes, bool holdsLearnTake)
{
    // One mode at a time: with a take, each change makes the plug-in's timer
    // propose exactly once, ending with a write of Release, which is what
    // this waits for before the next change.
    for (const auto& mode : modes)
    {
        auto& selector = parameter (mode.parameter->index);
        const auto before = selector.getValue();
        const int editsBefore = releaseEdits.count.load();
        set (mode);

        if (! holdsLearnTake || juce::exactlyEqual (before, selector.getValue()))
            continue;

        // The change reaches the plug-in through its edit controller as this
        // thread's message loop runs; the plug-in's timer then proposes.
        if (! hosting::pumpMessagesUntil ([&] { return releaseEdits.count.load() > editsBefore; }, 3000))
            throw CliError ("Moray did not re-derive its settings after the mode change");
    }
}

void HostedMoray::holdTake (const CaptureStatistics& statistics)
{
    setState (hostStateWithStatistics (getState(), statistics));
}

void HostedMoray::proposeFromTake()
{
    const auto* compMode = &parameterOption (parameters::compMode);
    const auto shown = text (parameters::compMode);
    const auto all = choices (parameters::compMode);
    const auto away = all[all.indexOf (shown) == 0 ? 1 : 0];
    setModes ({ { compMode, "--comp-mode", away }, { compMode, "--comp-mode", shown } }, true);
}

juce::AudioProcessorParameter& HostedMoray::parameter (parameters::Index index) const
{
    const auto* id = parameters::all[index].id;
    if (auto* found = hosting::parameterWithId (*instance, id))
        return *found;

    throw CliError ("this Moray.vst3 has no parameter " + juce::String (id));
}

juce::String HostedMoray::text (parameters::Index index) const
{
    return parameter (index).getCurrentValueAsText();
}

juce::String HostedMoray::textFor (parameters::Index index, float plainValue) const
{
    return hosting::textFor (parameter (index), plainValue);
}

juce::StringArray HostedMoray::choices (parameters::Index index) const
{
    return choicesOf (parameter (index));
}

void HostedMoray::set (const ParameterOption& option, const juce::String& value)
{
    set ({ &option, juce::String ("--") + option.option, value });
}

void HostedMoray::set (const ParameterSetting& setting)
{
    auto& target = parameter (setting.parameter->index);
    const auto& value = setting.value;
    const auto refuse = [&] (const juce::String& why)
    { return usageError (setting.spelling + " " + (value.isEmpty() ? "''" : value) + ": " + why); };

    float normalised = 0.0f;

    if (target.isDiscrete() || target.isBoolean())
    {
        normalised = normalisedForChoice (target, value);

        if (normalised < 0.0f)
            throw refuse ("choose one of " + choicesOf (target).joinIntoString (", "));
    }
    else
    {
        if (! isNumber (value))
            throw refuse ("not a number");

        // The plug-in clamps out-of-range text silently; a typo should not turn into a limit.
        const auto lowest = target.getText (0.0f, 100).getDoubleValue();
        const auto highest = target.getText (1.0f, 100).getDoubleValue();
        const auto number = value.getDoubleValue();
        const auto slack = 1.0e-6 * (highest - lowest);

        if (number < lowest - slack || number > highest + slack)
            throw refuse ("out of range (" + target.getText (0.0f, 100) + " to " + target.getText (1.0f, 100) + ")");

        normalised = target.getValueForText (value);
    }

    target.setValueNotifyingHost (normalised);
}

void HostedMoray::setPlain (parameters::Index index, float plainValue)
{
    const auto& p = parameters::all[index];
    parameter (index).setValueNotifyingHost (
        juce::jlimit (0.0f, 1.0f, (plainValue - p.minimum) / (p.maximum - p.minimum)));
}

void HostedMoray::restart()
{
    if (! hosting::restartProcessing (*instance))
        throw CliError ("Moray.vst3 could not restart its processing");
}

void HostedMoray::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
    instance->processBlock (block, midi);
}

juce::MemoryBlock HostedMoray::getState() const
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

void HostedMoray::setState (const juce::MemoryBlock& state)
{
    // Only a state whose Moray document reads as the plug-in reads it goes on
    // to JUCE's hosting, which would decode it less carefully.
    if (pluginStateFromHostState (state) == nullptr)
        throw CliError ("not a saved Moray state (make one with: moray-cli learn IN --save FILE)");

    // The plug-in itself judges the rest of its block (JUCE's trailer); JUCE's
    // hosting would not pass its answer on. Then the whole host state, so that
    // the controller follows as in a DAW.
    if (! hosting::restoreComponentState (*instance, componentStateFromHostState (state)))
        throw CliError ("the saved state is damaged: Moray refused it");

    instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}
