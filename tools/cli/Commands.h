#pragma once

#include "CommandLine.h"

/** Each returns the process exit status; failures throw CliError. */
int runProcess (const CommandLine& commandLine);
int runLearn (const CommandLine& commandLine);
int runScreenshot (const CommandLine& commandLine);
int runGenerate (const CommandLine& commandLine);
int runPresets (const CommandLine& commandLine);

/** learn --match: the settings that bring the takes' dynamics nearest the
    reference's. The options and outputs are checked by runLearn.
*/
int learnMatch (const CommandLine& commandLine, const juce::File& reference, const juce::Array<juce::File>& takes,
                const juce::File& bundle);

class HostedMoray;

/** Fails (status 2), naming the presets there are, unless a factory preset
    has this name or slug.
*/
void checkPresetName (const juce::String& name);

/** A factory preset's settings, by name or slug, as parameter options in
    the plug-in's order, in the texts the hosted plug-in shows. Throws
    CliError naming the presets there are.
*/
std::vector<ParameterSetting> presetSettings (const juce::String& name, const HostedMoray& moray);

/** A path from the command line, relative to the working directory, its
    name kept byte for byte. `what` names the argument in the usage error an
    empty name gives ("--out-dir").
*/
juce::File folderArgument (const juce::String& path, const juce::String& what);

/** A file's path from the command line, as folderArgument() takes it; a
    name ending in "/", which the system takes as a folder's, is a usage
    error. `what` names the argument ("IN", "--save").
*/
juce::File fileArgument (const juce::String& path, const juce::String& what);

/** The file of this name in the folder, the name kept byte for byte. */
juce::File childFile (const juce::File& folder, const juce::String& name);

/** The folder this program is in, with symbolic links resolved, so that
    files installed beside it are found however it was started.
*/
juce::File programFolder();
