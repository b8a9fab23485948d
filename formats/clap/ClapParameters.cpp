/*
 * Translates between the plain values a CLAP host uses and the 0 to 1 values JUCE parameters hold.
 * Host events enter through applyEvent, which names the calling thread in a slot while it sets the
 * parameter; the listener callbacks find that thread there and drop the change. Other changes
 * reach markPending, which sets bits in one atomic word per parameter, and sendEdits later empties
 * those words into events for the host. One table index ties together parameters::all, bound,
 * pending and gestureOpen.
 */
#include "formats/clap/ClapParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// CLAP reads -1 as a wildcard in each of these fields, so only an event with all four at -1 is
// meant for the parameter as a whole, not for one note, key, channel or port.
bool isGlobal (const clap_event_param_value& event) noexcept
{
    return event.note_id == -1 && event.port_index == -1 && event.channel == -1 && event.key == -1;
}

juce::String trimmed (const char* text)
{
    return juce::String::fromUTF8 (text).trim();
}
} // namespace

// The exchange keeps what the slot held before, so scopes on one side can nest: the inner one puts
// the outer one's thread back when it ends. slot must be declared before previous, which is
// initialised through it.
ClapParameters::ScopedSlot::ScopedSlot (ThreadSlots& slots, Side side) noexcept
    : slot (slots[side]), previous (slot.exchange (std::this_thread::get_id()))
{
}

ClapParameters::ScopedSlot::~ScopedSlot()
{
    slot.store (previous);
}

// Each side has its own slot, so both threads can be inside a scope at once without overwriting
// each other. An empty slot holds the default thread id, which no running thread has.
bool ClapParameters::isOneOf (const ThreadSlots& threads) noexcept
{
    const auto self = std::this_thread::get_id();
    return threads[audioSide].load() == self || threads[mainSide].load() == self;
}

ClapParameters::ClapParameters (juce::AudioProcessor& processorIn, const clap_host& hostIn)
    : processor (processorIn), host (hostIn)
{
    // Matched by id, so the processor may list its parameters in another order than the table.
    // Other methods dereference bound unchecked, so each table entry has to find its parameter
    // here.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            for (std::size_t i = 0; i < parameters::count; ++i)
                if (ranged->getParameterID() == parameters::all[i].id)
                    bound[i] = ranged;

    jassert (std::find (bound.begin(), bound.end(), nullptr) == bound.end());

    // Listening starts once bound is filled, because markPending reads through its entries.
    processor.addListener (this);
}

ClapParameters::~ClapParameters()
{
    processor.removeListener (this);
}

bool ClapParameters::info (std::uint32_t index, clap_param_info& out) const noexcept
{
    if (index >= count())
        return false;

    const auto& p = parameters::all[index];
    out = {};
    out.id = clap_layout::idOf (index);
    out.cookie = nullptr;

    switch (p.kind)
    {
        case parameters::Kind::number: out.flags = CLAP_PARAM_IS_AUTOMATABLE; break;
        case parameters::Kind::toggle: out.flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED; break;
        case parameters::Kind::choice:
            out.flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
            break;
    }

    // Replaces the flags chosen above instead of adding to them, which takes automation away.
    if (p.reportedOnly)
        out.flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_READONLY;

    juce::String (p.name).copyToUTF8 (out.name, sizeof (out.name));
    out.min_value = p.minimum;
    out.max_value = p.maximum;
    out.default_value = p.defaultValue;
    return true;
}

double ClapParameters::plainValue (std::size_t index) const noexcept
{
    const auto& parameter = *bound[index];
    return parameter.convertFrom0to1 (parameter.getValue());
}

std::optional<double> ClapParameters::value (clap_id id) const noexcept
{
    if (const auto index = clap_layout::indexOf (id))
        return plainValue (*index);
    return std::nullopt;
}

bool ClapParameters::valueToText (clap_id id, double plain, char* out, std::uint32_t capacity) const
{
    const auto index = clap_layout::indexOf (id);
    if (! index || out == nullptr || capacity == 0 || ! std::isfinite (plain))
        return false;

    const auto& p = parameters::all[*index];
    const auto& parameter = *bound[*index];
    // Clamped while still a double, since a finite double such as 1e300 does not fit in a float.
    const auto clamped = juce::jlimit (static_cast<double> (p.minimum), static_cast<double> (p.maximum), plain);
    auto text = parameter.getText (parameter.convertTo0to1 (static_cast<float> (clamped)), 0);

    if (*p.unit != 0)
        text << " " << p.unit;

    text.copyToUTF8 (out, capacity);
    return true;
}

// Tries a choice's name, then on or off, then a number. The third choice's name gives 2.0. For a
// parameter whose unit is dB, "-20 dB" parses as -20 with "dB" left over and is accepted, while
// "-20 Hz" gives nothing.
std::optional<double> ClapParameters::textToValue (clap_id id, const char* text) const
{
    const auto index = clap_layout::indexOf (id);
    if (! index || text == nullptr)
        return std::nullopt;

    const auto& p = parameters::all[*index];
    const auto words = trimmed (text);

    if (p.kind == parameters::Kind::choice)
        for (std::size_t i = 0; i < p.choices.size(); ++i)
            if (words.equalsIgnoreCase (p.choices[i]))
                return static_cast<double> (i);

    if (p.kind == parameters::Kind::toggle)
    {
        if (words.equalsIgnoreCase ("on"))
            return 1.0;
        if (words.equalsIgnoreCase ("off"))
            return 0.0;
    }

    // A number, and after it nothing but the parameter's unit.
    const auto utf8 = words.toStdString();
    char* end = nullptr;
    const auto number = std::strtod (utf8.c_str(), &end);
    // strtod leaves end at the start if it found no number, which refuses empty text and plain
    // words. It also accepts "inf" and "nan", hence the second test.
    if (end == utf8.c_str() || ! std::isfinite (number))
        return std::nullopt;

    const auto rest = juce::String::fromUTF8 (end).trim();
    if (rest.isNotEmpty() && ! (*p.unit != 0 && rest.equalsIgnoreCase (p.unit)))
        return std::nullopt;

    // Stepped kinds take whole numbers only: "1.5" is refused, not rounded.
    if (p.kind != parameters::Kind::number && ! juce::exactlyEqual (number, std::round (number)))
        return std::nullopt;

    return juce::jlimit (static_cast<double> (p.minimum), static_cast<double> (p.maximum), number);
}

bool ClapParameters::applyEvent (const clap_event_header& event, Side side) noexcept
{
    // The size is tested before the cast below, because the header alone does not prove that the
    // larger struct follows it.
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID || event.type != CLAP_EVENT_PARAM_VALUE
        || event.size < sizeof (clap_event_param_value))
        return false;

    const auto& change = reinterpret_cast<const clap_event_param_value&> (event);
    const auto index = clap_layout::indexOf (change.param_id);

    // Still true for a value that is ignored: the result tells the kind of event, not whether a
    // parameter changed.
    if (! index || parameters::all[*index].reportedOnly || ! isGlobal (change) || ! std::isfinite (change.value))
        return true;

    const auto& p = parameters::all[*index];
    auto& parameter = *bound[*index];
    const auto plain = juce::jlimit (static_cast<double> (p.minimum), static_cast<double> (p.maximum), change.value);
    const auto normalised = parameter.convertTo0to1 (static_cast<float> (plain));

    // The listeners run on this thread before setValueNotifyingHost returns, so the slot needs to
    // be held only around that call. An equal value skips it altogether.
    if (! juce::approximatelyEqual (normalised, parameter.getValue()))
    {
        const ScopedHostChange fromHost (*this, side);
        parameter.setValueNotifyingHost (normalised);
    }
    return true;
}

void ClapParameters::markPending (int processorIndex, std::uint32_t what)
{
    if (isOneOf (hostChangeThreads))
        return;

    for (std::size_t i = 0; i < parameters::count; ++i)
    {
        if (bound[i]->getParameterIndex() != processorIndex)
            continue;

        // Learn is read-only to the host: it hears the value, not a gesture.
        if (parameters::all[i].reportedOnly)
            what &= valueChanged;

        if (what == 0)
            return;

        // Changes gather until the next sendEdits: begin (1), value (2) and end (4) add up to 7,
        // and a second value change alters nothing. The value itself is not stored here; sendEdits
        // reads the parameter when it sends.
        pending[i].fetch_or (what, std::memory_order_release);

        // The exchange returns true if a request is already out, so a long drag asks once until
        // sendEdits clears the flag. It comes after the thread test, so that a sending thread does
        // not set the flag.
        if (! isOneOf (sendingThreads) && ! flushRequested.exchange (true) && hostParams != nullptr
            && hostParams->request_flush != nullptr)
            hostParams->request_flush (&host);
        return;
    }
}

void ClapParameters::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    markPending (index, valueChanged);
}

void ClapParameters::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    markPending (index, gestureBegin);
}

void ClapParameters::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    markPending (index, gestureEnd);
}

void ClapParameters::sendEdits (const clap_output_events& out, std::uint32_t time) noexcept
{
    // Cleared before the words are read: a change that lands on a parameter the loop has already
    // passed can then raise a new request. Cleared at the end, it could be left waiting without
    // one.
    flushRequested.store (false);

    for (std::size_t i = 0; i < parameters::count; ++i)
    {
        // Read first: nothing is pending in nearly every block.
        if (pending[i].load (std::memory_order_relaxed) == 0)
            continue;

        // Read and cleared in one step, so a bit set by another thread in between is not lost.
        const auto what = pending[i].exchange (0, std::memory_order_acquire);
        const auto id = clap_layout::idOf (i);

        const auto gesture = [&] (std::uint16_t type)
        {
            const clap_event_param_gesture event {
                { sizeof (clap_event_param_gesture), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 }, id
            };
            out.try_push (&out, &event.header);
        };

        // The bits carry no order, so a word of 7 goes out as begin, value, end. gestureOpen
        // outlives the call: a begin sent in one block pairs with an end in a later one, and an
        // end with no open gesture sends nothing.
        if ((what & gestureBegin) != 0 && ! gestureOpen[i])
        {
            gesture (CLAP_EVENT_PARAM_GESTURE_BEGIN);
            gestureOpen[i] = true;
        }

        if ((what & valueChanged) != 0)
        {
            // The four -1s address the whole parameter, the same form isGlobal asks of incoming
            // events.
            const clap_event_param_value event { { sizeof (clap_event_param_value), time, CLAP_CORE_EVENT_SPACE_ID,
                                                   CLAP_EVENT_PARAM_VALUE, 0 },
                                                 id,
                                                 nullptr,
                                                 -1,
                                                 -1,
                                                 -1,
                                                 -1,
                                                 plainValue (i) };
            out.try_push (&out, &event.header);
        }

        if ((what & gestureEnd) != 0 && gestureOpen[i])
        {
            gesture (CLAP_EVENT_PARAM_GESTURE_END);
            gestureOpen[i] = false;
        }
    }
}
