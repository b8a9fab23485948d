/*
 * Turns a factory preset into the same list of parameter settings that command-line options give,
 * so that process can apply both alike, and prints the presets as options a user can copy. A name
 * is looked up first, then a hosted plug-in puts each stored value into text, so presetSettings
 * needs a running HostedMoray while checkPresetName can judge a name before one exists.
 */
#include "CliError.h"
#include "Commands.h"
#include "HostedMoray.h"

#include "plugin/FactoryPresets.h"

#include <iostream>

namespace
{
const FactoryPreset& presetNamed (const juce::String& name)
{
    if (const auto* preset = findFactoryPreset (name.toStdString()))
        return *preset;

    juce::StringArray names;
    for (const auto& each : factoryPresets())
        names.add (each.name);
    throw usageError ("--preset " + name + ": no such preset (" + names.joinIntoString (", ") + ")");
}

/** The preset as moray-cli's parameter options, in the texts the plug-in
    shows; Learn is left out, as process never learns.
*/
std::vector<ParameterSetting> settingsOf (const FactoryPreset& preset, const HostedMoray& moray)
{
    std::vector<ParameterSetting> settings;

    for (const auto& [id, value] : preset.parameterValues())
        if (id != "learn")
        {
            const auto* option = findParameterOption (id);
            // The second field is the spelling that messages quote, so a setting from a preset is
            // reported as --preset with its name, not as an option the user never typed.
            settings.push_back (
                { option, "--preset \"" + juce::String (preset.name) + "\"", moray.textFor (option->index, value) });
        }

    return settings;
}
} // namespace

void checkPresetName (const juce::String& name)
{
    // Called for its throw alone; the preset found is dropped.
    presetNamed (name);
}

std::vector<ParameterSetting> presetSettings (const juce::String& name, const HostedMoray& moray)
{
    return settingsOf (presetNamed (name), moray);
}

int runPresets (const CommandLine& commandLine)
{
    commandLine.expectPositional (0, "presets");
    commandLine.allowOnly ({ "plugin" });
    // No audio passes through this instance: it serves to put values into text, so one channel at
    // 48 kHz is enough.
    const HostedMoray moray (HostedMoray::locateBundle (commandLine.value ("plugin")), 1, 48000.0);

    for (const auto& preset : factoryPresets())
    {
        std::cout << preset.name << ": " << preset.description << "\n ";
        for (const auto& setting : settingsOf (preset, moray))
            std::cout << " --" << setting.parameter->option << " " << setting.value;
        std::cout << "\n";
    }

    std::cout << "\nUse one with: moray-cli process IN OUT.wav --preset \"" << factoryPresets()[0].name << "\"\n";
    return exitOk;
}
