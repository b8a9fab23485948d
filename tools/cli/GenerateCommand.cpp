/*
 * Renders a synthetic bass phrase and writes it as a mono 24-bit audio file. The options fill a
 * bass::Phrase, which is rendered whole in memory and then passed to the AudioOutput in blocks.
 * The success line is printed only after finish() and commit() have returned, so an exception on
 * the way leaves it unprinted.
 */
#include "AudioFiles.h"
#include "CliError.h"
#include "Commands.h"
#include "FileNames.h"

#include "host/BassSignal.h"

#include <iostream>

int runGenerate (const CommandLine& commandLine)
{
    commandLine.expectPositional (1, "generate OUT.wav [--style finger|slap|pick] [--seconds N] [--sample-rate HZ]");
    commandLine.allowOnly ({ "style", "seconds", "sample-rate" });

    bass::Phrase phrase;
    // Lower case makes the choice case-insensitive, so SLAP selects slap; the refusal below quotes
    // the text as typed.
    const auto style =
        commandLine.hasValue ("style") ? commandLine.value ("style").toLowerCase() : juce::String ("finger");

    if (style == "finger")
        phrase.style = bass::Style::finger;
    else if (style == "slap")
        phrase.style = bass::Style::slap;
    else if (style == "pick")
        phrase.style = bass::Style::pick;
    else
        throw usageError ("--style " + commandLine.value ("style") + ": choose finger, slap or pick");

    phrase.seconds = commandLine.number ("seconds", 12.0, 0.1, 600.0);
    phrase.sampleRate = commandLine.number ("sample-rate", 48000.0, 8000.0, 192000.0);

    const auto output = fileArgument (commandLine.positional[0], "OUT");
    AudioOutput out (output, phrase.sampleRate, 1, SampleDepth::int24);
    const auto samples = bass::render (phrase);

    juce::AudioBuffer<float> buffer (1, 4096);
    // The last block may be short: 10000 samples go out as 4096, 4096 and 1808.
    for (size_t start = 0; start < samples.size(); start += 4096)
    {
        const auto n = static_cast<int> (std::min<size_t> (4096, samples.size() - start));
        buffer.copyFrom (0, 0, samples.data() + start, n);
        out.write (buffer, n);
    }

    out.finish().commit();
    std::cout << "Wrote " << shownPath (output) << " (" << juce::String (phrase.seconds, 1) << " s " << style
              << "-style bass phrase, mono, " << juce::roundToInt (phrase.sampleRate) << " Hz, "
              << describe (SampleDepth::int24, outputFormatFor (output)) << ")\n";
    return 0;
}
