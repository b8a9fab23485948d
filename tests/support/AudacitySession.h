#pragma once

#include "host/Subprocess.h"

#include <memory>
#include <optional>

/** Audacity 3.2 (Debian 12's) in a home folder of its own, driven through
    its scripting module (mod-script-pipe) as a macro or script would.

    Audacity finds LV2 plug-ins in ~/.lv2 and ignores LV2_PATH; its first start
    scans every plug-in on the machine, each in a child process, and records
    them in pluginregistry.cfg. The scripting module must be enabled after
    that scan (in audacity.cfg, with its path and file time), and answers once
    the project window is up. WAV files export as 32-bit float. Audacity is
    ended by its process id.
*/
class AudacitySession
{
public:
    /** Installs the bundle into the session's ~/.lv2 and lets Audacity scan it. */
    AudacitySession (const juce::File& home, const juce::File& lv2Bundle);
    ~AudacitySession();

    /** Empty once Audacity is up and answering scripts; otherwise why not. */
    const juce::String& error() const noexcept { return errorText; }

    /** What the scan recorded for Moray (its section of pluginregistry.cfg). */
    const juce::String& registryEntry() const noexcept { return registry; }

    /** Sends one script command; its answer, or nothing if Audacity gave none in time. */
    std::optional<juce::String> command (const juce::String& text, int timeoutMilliseconds = 60000);

    /** Saves the project and quits; true if Audacity ended by itself. */
    bool quit (const juce::File& project);

private:
    bool scan();
    bool enableScripting();
    bool startForScripts();
    juce::File temporaryFolder() const;

    juce::File home, workFolder;
    std::unique_ptr<Subprocess::Running> audacity;
    int toPipe = -1, fromPipe = -1;
    std::string pending; ///< what Audacity wrote beyond the last answer taken
    juce::String registry, errorText;

    JUCE_DECLARE_NON_COPYABLE (AudacitySession)
};
