#pragma once

#include "host/BassSignal.h"
#include "host/ScratchFolder.h"
#include "host/Subprocess.h"
#include "support/WavFiles.h"

#include <gtest/gtest.h>

namespace juce
{
/** Lets a failed comparison of file lists show the names. */
inline void PrintTo (const StringArray& names, std::ostream* out)
{
    *out << "{ " << names.joinIntoString (", ") << " }";
}
} // namespace juce

/** Running moray-cli as a user does, on files in a scratch folder. */
namespace cli
{
/** moray-cli with these arguments, run in `workingDirectory` if one is given. */
inline Subprocess run (const juce::StringArray& arguments, const juce::File& workingDirectory = {})
{
    juce::StringArray command;
    if (workingDirectory != juce::File())
        command.addArray ({ "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", workingDirectory.getFullPathName() });
    command.add (MORAY_CLI);
    command.addArray (arguments);
    return Subprocess::run (command, {}, 120000);
}

/** A fresh folder per test, removed afterwards. */
struct Scratch
{
    ~Scratch() { removeScratchFolder (folder); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    /** The names in the folder, sorted. */
    juce::StringArray names() const
    {
        juce::StringArray found;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            found.add (f.getFileName());
        found.sort (false);
        return found;
    }

    juce::File folder = makeScratchFolder ("moray-cli-test");
};

/** A bass line per channel: slap on the first, a quieter finger line on the second. */
inline juce::AudioBuffer<float> bassPhrase (int channels, double sampleRate, double seconds)
{
    juce::AudioBuffer<float> audio;

    for (int c = 0; c < channels; ++c)
    {
        bass::Phrase phrase;
        phrase.style = c == 0 ? bass::Style::slap : bass::Style::finger;
        phrase.sampleRate = sampleRate;
        phrase.seconds = seconds;
        phrase.peak = c == 0 ? 0.8f : 0.3f;
        phrase.seed = static_cast<unsigned> (7 + c);
        const auto samples = bass::render (phrase);

        audio.setSize (channels, static_cast<int> (samples.size()), true);
        audio.copyFrom (c, 0, samples.data(), static_cast<int> (samples.size()));
    }
    return audio;
}

/** Writes a WAV into the scratch folder, failing the test if it cannot. */
inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    ASSERT_TRUE (wav_files::write (file, audio, sampleRate, bits)) << file.getFullPathName();
}
} // namespace cli
