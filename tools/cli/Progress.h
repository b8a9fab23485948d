#pragma once

#include <juce_core/juce_core.h>

/** A progress bar on stderr for long files, drawn only when stderr is a
    terminal so that logs and pipes stay clean.
*/
class Progress
{
public:
    Progress (const juce::String& label, juce::int64 total);
    ~Progress();

    void update (juce::int64 done);

    /** Clears the bar, so that the lines printed next start clean. */
    void finish();

private:
    juce::String label;
    juce::int64 total;
    bool enabled;
    int lastDrawn = -1;

    JUCE_DECLARE_NON_COPYABLE (Progress)
};
