#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

/** A failure to report to the user in one sentence, then exit non-zero.
    Usage errors (bad options) exit with 2, everything else with 1.
*/
struct CliError : std::runtime_error
{
    explicit CliError (const juce::String& message, int status = 1)
        : std::runtime_error (message.toStdString()), exitStatus (status)
    {
    }

    int exitStatus;
};

/** A mistake on the command line. */
inline CliError usageError (const juce::String& message)
{
    return CliError (message, 2);
}
