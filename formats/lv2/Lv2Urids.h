#pragma once

#include "plugin/Parameters.h"

#include <lv2/urid/urid.h>

#include <array>

/** The URIDs Moray.lv2 uses, mapped once when an instance is made, by the
    host's urid:map or, when a host gives none (ecasound gives no features),
    by a map of Moray's own: such a host connects no atom ports, so the
    numbers need only be Moray's.
*/
struct Lv2Urids
{
    struct Map
    {
        LV2_URID_Map map;

        /** The host's map from the features, or Moray's own. */
        static Map from (const LV2_URID_Map* hostMap);
    };

    explicit Lv2Urids (const Map& map);

    LV2_URID atomSequence, atomObject, atomBlank, atomFloat, atomDouble, atomInt, atomLong, atomString, atomUrid;
    LV2_URID patchSet, patchProperty, patchValue;
    LV2_URID maxBlockLength, stateString, hostControls, program;

    /** Each parameter's property, the URI a host's patch:Set names it by. */
    std::array<LV2_URID, parameters::count> parameterProperties;
};
