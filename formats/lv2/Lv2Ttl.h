#pragma once

#include "plugin/FactoryPresets.h"

#include <functional>
#include <string>

/** Moray.lv2's description, as hosts read it before they load the plug-in:
    the manifest, the plug-in's ports (from the parameter table, in the
    places Lv2Layout.h gives them), the window and the factory presets.
    Plain text from plain data, for the tool that writes the bundle.
*/
namespace lv2_ttl
{
/** The plug-in's release, which hosts compare between copies of a bundle. */
struct Version
{
    int major, minor, micro;
};

/** manifest.ttl: what the bundle holds, and the plug-in's class. */
std::string manifest();

/** dsp.ttl: the plug-in, its features and its ports. */
std::string plugin (Version version);

/** ui.ttl: the window and what it needs of a host. */
std::string window();

/** The presets: each preset's port values, for hosts that apply presets to
    the ports alone, and Moray's state as the plug-in saves it (`stateOf`
    gives its text: the block in JUCE's base 64).
*/
std::string presets (const std::function<std::string (const FactoryPreset&)>& stateOf);
} // namespace lv2_ttl
