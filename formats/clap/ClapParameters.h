#pragma once

#include "formats/clap/ClapLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>
#include <thread>

/** Moray's parameters as a CLAP host sees and sets them, in plain values
    (a threshold of -20 is -20.0).

    A host's value that is not a number changes nothing, one out of range is
    clamped, one for Learn (read-only: it starts from the window) or for an
    id Moray does not have is ignored. What Moray changes itself (its window,
    Learn's results, a mode's re-derivation) is kept, per parameter, as
    pending gesture and value flags, which the next process() or flush()
    sends to the host as events; the first change asks the host for that
    flush. A value the host set is never sent back.
*/
class ClapParameters final : private juce::AudioProcessorListener
{
public:
    /** The two threads a host calls Moray on at once: the audio thread
        (process, and flush while active) and the main thread (flush while
        inactive, state, presets, activation).
    */
    enum Side : std::size_t
    {
        audioSide,
        mainSide
    };

    ClapParameters (juce::AudioProcessor& processor, const clap_host& host);
    ~ClapParameters() override;

    static std::uint32_t count() noexcept { return static_cast<std::uint32_t> (parameters::count); }
    bool info (std::uint32_t index, clap_param_info& out) const noexcept;
    std::optional<double> value (clap_id id) const noexcept;
    bool valueToText (clap_id id, double value, char* out, std::uint32_t capacity) const;
    std::optional<double> textToValue (clap_id id, const char* text) const;

    /** Audio thread or main thread (flush): applies one host event, if it is
        a parameter's value; returns whether it was one.
    */
    bool applyEvent (const clap_event_header& event, Side side) noexcept;

    /** Audio thread or main thread (flush): sends what Moray changed since the
        last call, each change as the host asks: gesture begin, value,
        gesture end.
    */
    void sendEdits (const clap_output_events& out, std::uint32_t time) noexcept;

    /** Whether the host learns of Moray's own changes by flush requests. */
    void setHostParams (const clap_host_params* params) noexcept { hostParams = params; }

    juce::RangedAudioParameter& parameter (std::size_t index) const noexcept { return *bound[index]; }

private:
    using ThreadSlots = std::array<std::atomic<std::thread::id>, 2>;

    /** The calling thread in one side's slot, for as long as this lives. */
    class ScopedSlot
    {
    public:
        ScopedSlot (ThreadSlots& slots, Side side) noexcept;
        ~ScopedSlot();

    private:
        std::atomic<std::thread::id>& slot;
        std::thread::id previous;
    };

public:
    /** While one lives, the calling thread sends the host its events itself
        (process, flush), so a change Moray makes there asks for no flush.
    */
    struct ScopedSending : private ScopedSlot
    {
        ScopedSending (ClapParameters& owner, Side side) noexcept : ScopedSlot (owner.sendingThreads, side) {}
    };

    /** While one lives, what the calling thread changes comes from the host
        (its events, a state or preset it loads) and is not sent back.
    */
    struct ScopedHostChange : private ScopedSlot
    {
        ScopedHostChange (ClapParameters& owner, Side side) noexcept : ScopedSlot (owner.hostChangeThreads, side) {}
    };

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    enum Pending : std::uint32_t
    {
        gestureBegin = 1,
        valueChanged = 2,
        gestureEnd = 4
    };

    void markPending (int processorIndex, std::uint32_t what);
    double plainValue (std::size_t index) const noexcept;

    juce::AudioProcessor& processor;
    const clap_host& host;
    const clap_host_params* hostParams = nullptr;
    std::array<juce::RangedAudioParameter*, parameters::count> bound {};

    // Set by the listener on the threads Moray changes parameters on, taken by
    // the thread that sends the host its events.
    std::array<std::atomic<std::uint32_t>, parameters::count> pending {};
    std::atomic<bool> flushRequested { false };

    // The threads inside a ScopedSending or ScopedHostChange, per side (a
    // thread-local flag would be allocated on a thread's first use, which
    // may be the audio thread's first block).
    ThreadSlots sendingThreads {}, hostChangeThreads {};
    static bool isOneOf (const ThreadSlots& threads) noexcept;

    // The sending side's view of each gesture, so that the host sees them paired.
    std::array<bool, parameters::count> gestureOpen {};

    JUCE_DECLARE_NON_COPYABLE (ClapParameters)
};
