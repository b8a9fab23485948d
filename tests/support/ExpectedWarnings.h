#pragma once

#include <juce_core/juce_core.h>

/** While it lives, holds back what the process (the loaded plug-in's own
    JUCE included) writes to standard error. When it ends, lines containing
    one of the expected texts are counted and dropped; everything else goes
    on to standard error, where the test run still sees it.

    For tests that break a host rule on purpose, such as state calls from a
    thread that is not the message thread, about which JUCE warns on each call.
*/
class ExpectedWarnings
{
public:
    explicit ExpectedWarnings (juce::StringArray expectedTexts);
    ~ExpectedWarnings();

    /** Stops holding back; returns how many lines were expected ones. */
    int finish();

private:
    juce::StringArray expected;
    juce::File capture;
    int savedStderr = -1;

    JUCE_DECLARE_NON_COPYABLE (ExpectedWarnings)
};
