#pragma once

#include "plugin/Parameters.h"

#include <juce_core/juce_core.h>

#include <vector>

/** One of Moray's eleven parameters as the command line names it, from the
    parameter table (plugin/Parameters.h).
*/
struct ParameterOption
{
    parameters::Index index;
    const char* option;  ///< e.g. "play-style"
    juce::String values; ///< for --help: "DB (-60 to 0)", "On|Off", "SOFT|NORMAL|HARD"

    const parameters::Parameter& parameter() const noexcept { return parameters::all[index]; }
};

/** All eleven, in the plug-in's order. */
const std::vector<ParameterOption>& parameterOptions();

/** The option for a parameter. */
const ParameterOption& parameterOption (parameters::Index index);

/** The option for a parameter's identifier, name or option spelling, however
    cased or dashed ("autoMakeUp", "Auto MakeUp", "auto-make-up"), or nullptr.
*/
const ParameterOption* findParameterOption (const juce::String& spelling);

/** A parameter value as given on the command line, in the order given. */
struct ParameterSetting
{
    const ParameterOption* parameter = nullptr;
    juce::String spelling; ///< the option as the user typed it, for messages
    juce::String value;
};

struct CommandLine
{
    juce::String command;
    juce::StringArray positional;
    std::vector<ParameterSetting> settings;
    juce::StringPairArray values; ///< tool options with a value: plugin, state, save, out-dir, jobs, plot, ...
    juce::StringArray flags;      ///< json, all-modes, help, version

    /** Every option as it was given, name without dashes and its arguments, in order. */
    std::vector<std::pair<juce::String, juce::StringArray>> options;

    /** The arguments of every option except the named ones, as they were given. */
    juce::StringArray optionArgumentsExcept (const juce::StringArray& names) const;

    bool has (const juce::String& flag) const { return flags.contains (flag); }
    juce::String value (const juce::String& key) const { return values.getValue (key, {}); }
    bool hasValue (const juce::String& key) const { return values.containsKey (key); }

    /** Fails unless every option used is one of these (parameter options are
        allowed as a group with "parameters", or singly by their kebab-case name).
    */
    void allowOnly (const juce::StringArray& allowed) const;

    /** Fails unless there are exactly this many positional arguments. */
    void expectPositional (int count, const juce::String& usage) const;

    /** The option's number, or `fallback` when it is not given. Fails (status
        2) unless its text is a plain number from `lowest` to `highest`, and a
        whole one where `whole` says so.
    */
    double number (const juce::String& key, double fallback, double lowest, double highest, bool whole = false) const;
};

/** Reads the arguments (the program's name left out) exactly as given: no
    white space trimmed, no quotes taken away, no empty argument dropped.
    "--" ends the options: everything after it is a file name. A value goes
    after its option or after "=" ("--ratio 4", "--ratio=4"), so negative
    numbers are values, never options. Throws CliError on an unknown option
    or a missing value.
*/
CommandLine parseCommandLine (const juce::StringArray& arguments);

/** The text of --help. */
juce::String helpText();
