#pragma once

#include "CommandLine.h"

/** Each returns the process exit status; failures throw CliError. */
int runProcess (const CommandLine& commandLine);
int runLearn (const CommandLine& commandLine);
int runScreenshot (const CommandLine& commandLine);
int runGenerate (const CommandLine& commandLine);

/** A path from the command line, relative to the working directory. */
juce::File fileArgument (const juce::String& path);

/** The folder this program is in, with symbolic links resolved, so that
    files installed beside it are found however it was started.
*/
juce::File programFolder();
