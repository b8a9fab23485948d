#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <vector>

/** A programme's loudness as EBU R 128 measures it. */
struct Loudness
{
    /** Gated integrated loudness (ITU-R BS.1770-4), in LUFS; nothing for
        silence or a programme shorter than one 400 ms gating block.
    */
    std::optional<double> integratedLufs;

    /** Loudness range (EBU Tech 3342), in LU: how far the programme's
        short-term loudness spreads. 0 for a programme too short to have one.
    */
    std::optional<double> rangeLu;
};

/** What a file measured before and after Moray. */
struct ProgrammeLoudness
{
    Loudness input, output;
};

/** "-23.0 LUFS, range 6.2 LU", or what could not be measured. */
juce::String describe (const Loudness& loudness);

/** Measures a programme block by block with libebur128, the EBU R 128
    library Debian ships. One or two channels, weighted as BS.1770 weights
    front left and right; a mono programme is one front channel (not dual
    mono), as ffmpeg's meter takes it too. Its loudness blocks go into
    histograms (0.1 LU wide, as ffmpeg's), so a programme of any length
    costs the same memory.
*/
class LoudnessMeter
{
public:
    /** A meter for the rate and channels. Below 8000 Hz, where BS.1770's
        weighting means nothing, it measures nothing and says so.
    */
    LoudnessMeter (int numChannels, double sampleRate);
    ~LoudnessMeter();

    /** Adds the buffer's first numSamples samples of each channel. */
    void add (const juce::AudioBuffer<float>& buffer, int numSamples);

    Loudness result() const;

private:
    struct State;
    std::unique_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};
