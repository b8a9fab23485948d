#pragma once

#include <juce_core/juce_core.h>

/** What keeps moray-cli from harming a recording: it never writes over one
    of its inputs, and every file it writes appears whole or not at all.
*/
namespace output_safety
{
/** True if both name the same existing file, however spelled: another
    relative path, a symbolic link or a hard link to it.
*/
bool isSameFile (const juce::File& a, const juce::File& b);

/** Throws a usage CliError if `output` is the same file as one of the inputs. */
void refuseInputAsOutput (const juce::File& output, const juce::Array<juce::File>& inputs, const juce::String& role);

/** Removes files being written, and stops worker processes, when a signal
    ends the program (an interruption, a hang-up, a pipe or file-size limit,
    a timer: every signal that ends a program and is no fault of its own);
    then ends it as the signal would. A signal the program was started with
    ignored (nohup, a shell's trap '') stays ignored.
*/
void removeUnfinishedFilesOnInterrupt();

/** While a file is registered, such a signal removes it. Takes the path's
    bytes. Returns a ticket for forget(), or -1 if every place is taken (the
    file then survives an interruption, as it would without this).
*/
int registerUnfinished (const char* path);
void forget (int ticket);

/** How many worker processes can be registered at once: --jobs allows no more,
    so that an interruption stops every one of them.
*/
inline constexpr int maxWorkers = 64;

/** While a worker process is registered, an interruption stops it too.
    Returns a ticket for forgetWorker(), or -1 if every place is taken.
*/
int registerWorker (int pid);
void forgetWorker (int ticket);

/** The environment a worker is started with, naming the moray-cli that starts it. */
juce::String workerEnvironment();

/** In a worker, from that environment: the worker is ended (SIGTERM, so its
    files go too) when the moray-cli that started it ends, however it ends,
    a SIGKILL included; one whose starter is already gone ends now.
*/
void endWithTheStarter();
} // namespace output_safety
