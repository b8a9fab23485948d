/*
 * Redirects descriptor 2 itself to a temporary file, so writes from any library in the process are
 * caught, then sorts the lines once the descriptor is restored.
 */
#include "support/ExpectedWarnings.h"

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

ExpectedWarnings::ExpectedWarnings (juce::StringArray expectedTexts)
    : expected (std::move (expectedTexts)), capture (juce::File::createTempFile ("stderr"))
{
    // Text buffered earlier must go to the real standard error, not into the capture.
    std::fflush (stderr);
    const int file = ::open (capture.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0)
        return;

    savedStderr = ::dup (STDERR_FILENO);
    ::dup2 (file, STDERR_FILENO);
    ::close (file);
}

ExpectedWarnings::~ExpectedWarnings()
{
    finish();
}

int ExpectedWarnings::finish()
{
    if (savedStderr < 0)
        return 0;

    std::cerr.flush();
    // Flushed before the switch back, so buffered text still lands in the capture.
    std::fflush (stderr);
    ::dup2 (savedStderr, STDERR_FILENO);
    ::close (savedStderr);
    // Makes a second call, such as the destructor's, return 0 at once.
    savedStderr = -1;

    int count = 0;
    for (const auto& line : juce::StringArray::fromLines (capture.loadFileAsString()))
    {
        const bool isExpected = std::any_of (expected.begin(), expected.end(),
                                             [&] (const juce::String& text) { return line.contains (text); });
        if (isExpected)
            ++count;
        else if (line.isNotEmpty())
            std::cerr << line << "\n";
    }

    capture.deleteFile();
    return count;
}
