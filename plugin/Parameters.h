#pragma once

#include "dsp/ModeChoices.h"

#include <array>
#include <cstddef>
#include <cstring>

/** Moray's eleven parameters, the one place each is declared: its
    identifier, name, kind, range, step, default, choices, unit and the
    option moray-cli names it by. The JUCE parameter layout, the listened
    parameters, the factory presets, moray-cli's options and help, the LV2's
    ports and TTL and the benchmarks all read this table.

    Plain C++, without JUCE, for the tools that read it.
*/
namespace parameters
{
enum class Kind
{
    number, ///< a plain value from minimum to maximum, in steps of step
    toggle, ///< off (0) or on (1)
    choice  ///< the index of one of three choices
};

struct Parameter
{
    const char* id;   ///< what hosts store in projects and sessions: it never changes
    const char* name; ///< what hosts show, e.g. "Auto MakeUp"
    Kind kind;
    float minimum, maximum, step, defaultValue; ///< plain values: a toggle's are 0 and 1, a choice's its indices
    const char* unit;                           ///< "dB", "ms", or "" for none
    ModeChoices::Texts choices;                 ///< a choice's texts, in index order
    const char* option;                         ///< moray-cli's option, e.g. "auto-make-up"
    bool reportedOnly;                          ///< hosts are told it but never set it through their controls
};

/** Their places in the table, which is the order hosts list them in. */
enum Index : std::size_t
{
    threshold,
    ratio,
    attack,
    release,
    output,
    autoMakeUp,
    autoRelease,
    learn,
    compMode,
    playStyle,
    attackMode,
    count
};

inline constexpr ModeChoices::Texts noChoices { nullptr, nullptr, nullptr };

inline constexpr std::array<Parameter, count> all { {
    { "threshold", "Threshold", Kind::number, -60.0f, 0.0f, 0.1f, -20.0f, "dB", noChoices, "threshold", false },
    { "ratio", "Ratio", Kind::number, 1.0f, 20.0f, 0.1f, 4.0f, "", noChoices, "ratio", false },
    { "attack", "Attack", Kind::number, 0.1f, 100.0f, 0.1f, 10.0f, "ms", noChoices, "attack", false },
    { "release", "Release", Kind::number, 10.0f, 1000.0f, 1.0f, 100.0f, "ms", noChoices, "release", false },
    { "output", "Output", Kind::number, -24.0f, 24.0f, 0.1f, 0.0f, "dB", noChoices, "output", false },
    { "autoMakeUp", "Auto MakeUp", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, "", noChoices, "auto-make-up", false },
    { "autoRelease", "Auto Release", Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, "", noChoices, "auto-release", false },
    // Learn starts from the window; LV2 hosts are only told of it.
    { "learn", "Learn", Kind::toggle, 0.0f, 1.0f, 1.0f, 0.0f, "", noChoices, "learn", true },
    { "compMode", "Comp Mode", Kind::choice, 0.0f, 2.0f, 1.0f, 1.0f, "", ModeChoices::compMode, "comp-mode", false },
    { "playStyle", "Play Style", Kind::choice, 0.0f, 2.0f, 1.0f, 0.0f, "", ModeChoices::playStyle, "play-style",
      false },
    { "attackMode", "Attack Mode", Kind::choice, 0.0f, 2.0f, 1.0f, 1.0f, "", ModeChoices::attackMode, "attack-mode",
      false },
} };

/** The parameter with this identifier, or nullptr. */
inline const Parameter* find (const char* id)
{
    for (const auto& parameter : all)
        if (std::strcmp (parameter.id, id) == 0)
            return &parameter;
    return nullptr;
}
} // namespace parameters
