#pragma once

#include <clap/clap.h>

/** Moray.clap's factory presets as CLAP's preset discovery finds them: one
    location inside the plug-in, each preset named as hosts list it and keyed
    by its slug ("slap-tight"), which the plug-in's preset-load takes.
*/
namespace clap_presets
{
const clap_preset_discovery_factory& discoveryFactory();
}
