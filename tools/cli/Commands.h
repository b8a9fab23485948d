#pragma once

#include "CommandLine.h"

/** Each returns the process exit status; failures throw CliError. */
int runProcess (const CommandLine& commandLine);
int runLearn (const CommandLine& commandLine);
int runScreenshot (const CommandLine& commandLine);
int runGenerate (const CommandLine& commandLine);
int runPresets (const CommandLine& commandLine);

/** A factory preset's settings, by name or slug, as parameter options in
    the plug-in's order. Throws CliError naming the presets there are.
*/
std::vector<ParameterSetting> presetSettings (const juce::String& name);

/** A path from the command line, relative to the working directory. */
juce::File fileArgument (const juce::String& path);

/** The folder this program is in, with symbolic links resolved, so that
    files installed beside it are found however it was started.
*/
juce::File programFolder();
