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

/** A parameter's CLAP id: the number Moray.vst3 gives it (a hash of its
    identifier), so that a host moving a project between the two formats can
    match them.
*/
clap_id idOf (std::size_t parameterIndex) noexcept;

/** The table's place of the parameter with this CLAP id. */
std::optional<std::size_t> indexOf (clap_id id) noexcept;
} // namespace clap_layout
