#pragma once

#include "plugin/Parameters.h"

#include <cstdint>

/** Where each of Moray.lv2's ports is. The fixed ports come first, in the
    places Moray 1.0.4's bundle gave them (hosts and saved sessions may know
    them by index), then one control port per parameter, in the table's order,
    its symbol the parameter's identifier.
*/
namespace lv2_layout
{
/** The plug-in's URI: hosts key their sessions on it, so it never changes. */
inline constexpr const char* uri = MORAY_LV2_URI;

/** Its window's URI. */
inline constexpr const char* uiUri = MORAY_LV2_URI ":UI";

inline constexpr std::uint32_t audioIn1 = 0, audioIn2 = 1, audioOut1 = 2, audioOut2 = 3;
inline constexpr std::uint32_t atomIn = 4, atomOut = 5; ///< both lv2:connectionOptional
inline constexpr std::uint32_t latency = 6, freeWheeling = 7, enabled = 8;
inline constexpr std::uint32_t firstParameter = 9;
inline constexpr std::uint32_t numPorts = firstParameter + static_cast<std::uint32_t> (parameters::count);

inline constexpr std::uint32_t portOf (std::size_t parameterIndex)
{
    return firstParameter + static_cast<std::uint32_t> (parameterIndex);
}

/** The state's keys: Moray's saved block in JUCE's base 64, and the host's
    control values as the last run found them.
*/
inline constexpr const char* stateKey = MORAY_LV2_URI ":StateString";
inline constexpr const char* hostControlsKey = MORAY_LV2_URI ":HostControls";

/** The key of a program preset's index, as JUCE's LV2 wrapper writes one. */
inline constexpr const char* programKey = MORAY_LV2_URI ":Program";

/** The property a host's patch:Set names a parameter by: the URI, a colon, its identifier. */
inline constexpr char propertySeparator = ':';
} // namespace lv2_layout
