/*
 * Moves values between an LV2 host's control ports and the JUCE parameters. takeFromPorts applies
 * the input ports that moved since its last call, and reportToPorts writes the read-only
 * parameters out. lastPortValues remembers what each input port held, so that a port standing
 * still does not overwrite a parameter changed elsewhere. savedText writes those remembered
 * values, and restoreFromText passes them back through restored and restorePending to the next
 * takeFromPorts.
 */
#include "formats/lv2/Lv2Controls.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

Lv2Controls::Lv2Controls (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            for (std::size_t i = 0; i < parameters::count; ++i)
                if (ranged->getParameterID() == parameters::all[i].id)
                    bound[i] = ranged;

    for (std::size_t i = 0; i < parameters::count; ++i)
    {
        jassert (bound[i] != nullptr);
        // Starting from the parameters' present values, a port that first shows the same value
        // counts as unmoved.
        lastPortValues[i].store (plainValue (i), std::memory_order_relaxed);
    }
}

bool Lv2Controls::isInput (std::size_t parameterIndex) noexcept
{
    return ! parameters::all[parameterIndex].reportedOnly;
}

void Lv2Controls::connect (std::size_t parameterIndex, float* port) noexcept
{
    ports[parameterIndex] = port;
}

std::optional<float> Lv2Controls::normalisedFromHost (const juce::RangedAudioParameter& parameter, double plainValue)
{
    if (! std::isfinite (plainValue))
        return {};

    const auto& range = parameter.getNormalisableRange();
    // Clamped before it is narrowed to float: on a range of -60 to 0, a 12 becomes 0 and gives
    // 1.0.
    return parameter.convertTo0to1 (static_cast<float> (
        juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), plainValue)));
}

void Lv2Controls::takeFromPorts() noexcept
{
    // Read first: a restore is rare, and a read costs less than a swap.
    const bool restore =
        restorePending.load (std::memory_order_acquire) && restorePending.exchange (false, std::memory_order_acquire);

    for (std::size_t i = 0; i < parameters::count; ++i)
    {
        // Restores the memory of the port, not the parameter. If -20 was saved and the port holds
        // -20, the port has not moved and the parameter keeps its value. NaN marks an id the text
        // did not give.
        if (restore && ! std::isnan (restored[i]))
            lastPortValues[i].store (restored[i], std::memory_order_relaxed);

        if (ports[i] == nullptr || ! isInput (i))
            continue;

        // A port that holds what it held at the last run has not moved,
        // however the parameter takes it: the common case, at no cost.
        const auto value = *ports[i];
        if (juce::exactlyEqual (value, lastPortValues[i].load (std::memory_order_relaxed)))
            continue;

        auto& parameter = *bound[i];
        const auto now = normalisedFromHost (parameter, value);
        // Both sides are compared after clamping: on a range that ends at 0, a port going from 12
        // to 20 has not moved.
        const auto before = normalisedFromHost (parameter, lastPortValues[i].load (std::memory_order_relaxed));
        const bool moved = now.has_value() && ! (before.has_value() && juce::approximatelyEqual (*now, *before));

        if (moved && ! juce::approximatelyEqual (*now, parameter.getValue()))
            parameter.setValueNotifyingHost (*now);

        // Stored even if the parameter was not set, so the same number takes the early exit next
        // time.
        lastPortValues[i].store (value, std::memory_order_relaxed);
    }
}

void Lv2Controls::reportToPorts() noexcept
{
    for (std::size_t i = 0; i < parameters::count; ++i)
        if (ports[i] != nullptr && ! isInput (i))
            *ports[i] = plainValue (i);
}

// Leaves lastPortValues alone, so a port that stands still does not undo this value at the next
// takeFromPorts.
void Lv2Controls::setFromHost (std::size_t parameterIndex, double plainValue) noexcept
{
    if (parameterIndex >= parameters::count || ! isInput (parameterIndex))
        return;

    auto& parameter = *bound[parameterIndex];
    const auto value = normalisedFromHost (parameter, plainValue);

    if (value.has_value() && ! juce::approximatelyEqual (*value, parameter.getValue()))
        parameter.setValueNotifyingHost (*value);
}

juce::String Lv2Controls::savedText() const
{
    juce::StringArray words;

    for (std::size_t i = 0; i < parameters::count; ++i)
        if (isInput (i))
            words.add (juce::String (parameters::all[i].id) + "="
                       + juce::String (lastPortValues[i].load (std::memory_order_relaxed)));

    return words.joinIntoString (" ");
}

void Lv2Controls::restoreFromText (const char* data, std::size_t size)
{
    restored.fill (std::numeric_limits<float>::quiet_NaN());
    // Stops at size or at the first null, whichever comes first, so the data needs no terminator.
    const std::string text (data, strnlen (data, size));

    // One character outside this set drops the whole text, and this call raises no restore.
    if (text.find_first_not_of ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_=.+- ")
        != std::string::npos)
        return;

    std::istringstream words (text);

    for (std::string word; words >> word;)
    {
        const auto equals = word.find ('=');
        if (equals == std::string::npos)
            continue;

        char* end = nullptr;
        const auto value = std::strtof (word.c_str() + equals + 1, &end);
        // The number must use up the rest of the word: "gain=3x" stops at the x and is skipped,
        // while the other words still count.
        if (end == word.c_str() + equals + 1 || *end != 0 || ! std::isfinite (value))
            continue;

        const auto id = word.substr (0, equals);
        // Unknown and read-only ids match nothing; if an id appears twice, the later value stays.
        for (std::size_t i = 0; i < parameters::count; ++i)
            if (isInput (i) && id == parameters::all[i].id)
                restored[i] = value;
    }

    // Raised last, with release, so that the acquire in takeFromPorts sees the filled array.
    restorePending.store (true, std::memory_order_release);
}

float Lv2Controls::plainValue (std::size_t parameterIndex) const
{
    const auto& parameter = *bound[parameterIndex];
    return parameter.convertFrom0to1 (parameter.getValue());
}

bool Lv2Controls::shows (std::size_t parameterIndex, float hostValue) const
{
    const auto& parameter = *bound[parameterIndex];
    // Clamped first, so a host value beyond the range counts as shown when the parameter sits at
    // that end; NaN never does.
    const auto value = normalisedFromHost (parameter, hostValue);
    return value.has_value() && juce::approximatelyEqual (*value, parameter.getValue());
}

bool Lv2Controls::hostShows (std::size_t parameterIndex) const
{
    return shows (parameterIndex, lastPortValues[parameterIndex].load (std::memory_order_relaxed));
}
