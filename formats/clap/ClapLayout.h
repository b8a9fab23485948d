#pragma once

#include "plugin/Parameters.h"

#include <clap/clap.h>

#include <cstddef>
#include <cstdint>
#include <optional>

/** Moray.clap's identity and its parameters' numbers. Hosts key projects on
    the plug-in's id and on each parameter's id, so none of them ever changes.
*/
namespace clap_layout
{
inline constexpr const char* pluginId = "com.coveaudio.moray";

/** The audio port configurations a host may choose (audio-ports-config). */
enum Config : clap_id
{
    stereo = 0,
    mono = 1
};

/** A parameter's CLAP id: the number Moray.vst3 gives it, so that a host
    moving a project between the two formats can match them. JUCE's VST3
    client takes the identifier's string hash (each character added to 31
    times the hash so far, in 32 bits) with the top bit cleared; computed
    here at compile time, so that no thread ever makes the table.
*/
constexpr clap_id idOf (std::size_t parameterIndex) noexcept
{
    std::uint32_t hash = 0;
    for (const char* c = parameters::all[parameterIndex].id; *c != 0; ++c)
        hash = 31u * hash + static_cast<unsigned char> (*c);
    return hash & 0x7fffffffu;
}

/** The table's place of the parameter with this CLAP id. */
constexpr std::optional<std::size_t> indexOf (clap_id id) noexcept
{
    for (std::size_t i = 0; i < parameters::count; ++i)
        if (idOf (i) == id)
            return i;
    return std::nullopt;
}
} // namespace clap_layout
