#pragma once

#include "plugin/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

/** Moray.lv2's control ports: its parameters as a host sees and sets them.

    An input port acts when its value moves from the one it held at the
    previous run, compared as the parameter takes it (a host's 10 and Moray's
    9.9999998 are one setting): a host that keeps its controls still changes
    nothing, and neither does a value the parameter already has. A value that
    is not a number changes nothing; one out of range is clamped. The state
    saves the ports' values as the last run found them, and a restore takes
    them back as that previous run's: a restored state stands beside the port
    values a host saved with it, whether it sets them before the restore or
    after, and whether or not they still show its settings, and beside ports
    that never moved. A reported-only parameter (Learn) is an output port.

    The audio thread runs takeFromPorts() and reportToPorts(); the window
    reads the host's values through hostShows().
*/
class Lv2Controls
{
public:
    /** Binds the processor's parameters by the table's identifiers. */
    explicit Lv2Controls (juce::AudioProcessor& processor);

    void connect (std::size_t parameterIndex, float* port) noexcept;

    /** Run: each input port that moved sets its parameter. */
    void takeFromPorts() noexcept;

    /** Run: each output port shows its parameter. */
    void reportToPorts() noexcept;

    /** A host's plain value for a parameter, given outside the ports (patch:Set). */
    void setFromHost (std::size_t parameterIndex, double plainValue) noexcept;

    /** The input ports' values as the last run found them, as "id=value" words. */
    juce::String savedText() const;

    /** Takes saved words back as the previous run's port values, from the next
        run on; text holding anything but such words changes nothing.
    */
    void restoreFromText (const char* text, std::size_t size);

    static bool isInput (std::size_t parameterIndex) noexcept;

    /** The parameter's plain value now. */
    float plainValue (std::size_t parameterIndex) const;

    /** Whether a host's plain value is the parameter's value, as it takes it. */
    bool shows (std::size_t parameterIndex, float hostValue) const;

    /** Whether the host's port, as the last run found it, shows the parameter. */
    bool hostShows (std::size_t parameterIndex) const;

    juce::RangedAudioParameter& parameter (std::size_t parameterIndex) const { return *bound[parameterIndex]; }

private:
    static std::optional<float> normalisedFromHost (const juce::RangedAudioParameter& parameter, double plainValue);

    std::array<juce::RangedAudioParameter*, parameters::count> bound {};
    std::array<float*, parameters::count> ports {};

    // Written by the audio thread at each run; read by the window.
    std::array<std::atomic<float>, parameters::count> lastPortValues {};

    // Written by a restore (which no host runs beside run()), taken up by the
    // next run: NaN where the state saved no value.
    std::array<float, parameters::count> restored {};
    std::atomic<bool> restorePending { false };

    JUCE_DECLARE_NON_COPYABLE (Lv2Controls)
};
