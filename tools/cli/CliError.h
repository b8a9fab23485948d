#pragma once

#include "FileNames.h"

#include <juce_core/juce_core.h>

#include <stdexcept>

/** moray-cli's exit statuses. With several files the most severe wins, in
    the order usage, failed, learnFailed, learnIncomplete.
*/
enum ExitStatus : int
{
    exitOk = 0,
    exitFailed = 1,          ///< a file could not be read, written or processed
    exitUsage = 2,           ///< the command line is wrong; nothing was done
    exitLearnFailed = 3,     ///< Learn found too little signal ("Learning Failed")
    exitLearnIncomplete = 4, ///< the file ended before Learn had counted eight seconds
};

/** The more severe of two statuses. */
int mostSevere (int a, int b);

/** A failure to report to the user in one sentence, then exit with its
    status. A file name's bytes that are not UTF-8 show as \xHH.
*/
struct CliError : std::runtime_error
{
    explicit CliError (const juce::String& message, int status = exitFailed)
        : std::runtime_error (file_names::shown (message).toStdString()), exitStatus (status)
    {
    }

    int exitStatus;
};

/** A mistake on the command line. */
inline CliError usageError (const juce::String& message)
{
    return CliError (message, exitUsage);
}
