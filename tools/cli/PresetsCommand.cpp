/*
 * Lists the factory presets as command-line options and turns a named preset into the settings
 * that the process command applies. Both uses go through settingsOf, so the printed options are
 * the very values that --preset sets.
 */
#include "CliError.h"
#include "Commands.h"

#include "plugin/FactoryPresets.h"
#include "plugin/ParameterIds.h"

#include <iostream>

namespace
{
// Returns a reference to the found preset and copies nothing. An unknown name ends in a usage
// error that lists the valid ones.
const FactoryPreset& presetNamed (const juce::String& name)
{
    if (const auto* preset = findFactoryPreset (name.toStdString()))
        return *preset;

    juce::StringArray names;
    for (const auto& each : factoryPresets())
        names.add (each.name);
    throw usageError ("--preset " + name + ": no such preset (" + names.joinIntoString (", ") + ")");
}

/** The value as the plug-in shows it: a number, On/Off, or a mode's name. */
juce::String valueText (const juce::String& id, float value)
{
    // These values are positions in a list of names, so 1.0 gives the second name. Rounding
    // absorbs a float that is slightly off.
    const std::pair<const char*, const juce::StringArray*> modes[] = { { "compMode", &ParameterChoices::compMode },
                                                                       { "playStyle", &ParameterChoices::playStyle },
                                                                       { "attackMode",
                                                                         &ParameterChoices::attackMode } };
    for (const auto& [modeId, choices] : modes)
        if (id == modeId)
            return (*choices)[juce::roundToInt (value)];

    if (id == "autoMakeUp" || id == "autoRelease")
        return value > 0.5f ? "On" : "Off";

    // The zeros go before the point: 10.0 becomes "10." and then "10", and 2.5 stays as it is. The
    // fixed decimal place protects the zero of 10, since trimming stops at the point.
    return juce::String (value, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

/** The preset as moray-cli's parameter options; Learn is left out, as process never learns. */
std::vector<ParameterSetting> settingsOf (const FactoryPreset& preset)
{
    std::vector<ParameterSetting> settings;

    // Every id except learn needs an option of its own, because users of these settings
    // dereference the parameter without a check. The middle field names the preset where a typed
    // option would otherwise stand.
    for (const auto& [id, value] : preset.parameterValues())
        if (id != "learn")
            settings.push_back (
                { findParameterOption (id), "--preset \"" + juce::String (preset.name) + "\"", valueText (id, value) });

    return settings;
}
} // namespace

std::vector<ParameterSetting> presetSettings (const juce::String& name)
{
    return settingsOf (presetNamed (name));
}

int runPresets (const CommandLine& commandLine)
{
    commandLine.expectPositional (0, "presets");
    commandLine.allowOnly ({});

    for (const auto& preset : factoryPresets())
    {
        // The space after the line break joins the one before each option, so the options are
        // indented by two.
        std::cout << preset.name << ": " << preset.description << "\n ";
        for (const auto& setting : settingsOf (preset))
            std::cout << " --" << setting.parameter->option << " " << setting.value;
        std::cout << "\n";
    }

    // Takes the first preset as its example, so the list must not be empty. The quotes keep a name
    // with spaces together in a shell.
    std::cout << "\nUse one with: moray-cli process IN OUT.wav --preset \"" << factoryPresets()[0].name << "\"\n";
    return exitOk;
}
