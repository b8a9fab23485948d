/*
 * Chooses the URI-to-number map for an instance, then looks up each URID once through it so later
 * code can compare plain integers. from() copies the host's map struct when it is usable and
 * otherwise returns one backed by a shared static table. The constructor uses its source only
 * while it runs.
 */
#include "formats/lv2/Lv2Urids.h"

#include "formats/lv2/Lv2Layout.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>

#include <map>
#include <mutex>
#include <string>

Lv2Urids::Map Lv2Urids::Map::from (const LV2_URID_Map* hostMap)
{
    if (hostMap != nullptr && hostMap->map != nullptr)
        return { *hostMap };

    struct OwnMap
    {
        std::mutex lock;
        std::map<std::string, LV2_URID> ids;
    };
    static OwnMap own;

    return { { &own,
               [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
               {
                   auto& self = *static_cast<OwnMap*> (handle);
                   const std::lock_guard<std::mutex> guard (self.lock);
                   // Numbers count from 1, because LV2 reserves 0. A repeated URI keeps its first
                   // number: two new URIs get 1 and 2, and asking for the first again gives 1.
                   return self.ids.emplace (uri, static_cast<LV2_URID> (self.ids.size() + 1)).first->second;
               } } };
}

Lv2Urids::Lv2Urids (const Map& source)
{
    const auto map = [&source] (const char* uri) { return source.map.map (source.map.handle, uri); };

    atomSequence = map (LV2_ATOM__Sequence);
    atomObject = map (LV2_ATOM__Object);
    atomBlank = map (LV2_ATOM__Blank);
    atomFloat = map (LV2_ATOM__Float);
    atomDouble = map (LV2_ATOM__Double);
    atomInt = map (LV2_ATOM__Int);
    atomLong = map (LV2_ATOM__Long);
    atomString = map (LV2_ATOM__String);
    atomUrid = map (LV2_ATOM__URID);
    patchSet = map (LV2_PATCH__Set);
    patchProperty = map (LV2_PATCH__property);
    patchValue = map (LV2_PATCH__value);
    maxBlockLength = map (LV2_BUF_SIZE__maxBlockLength);
    stateString = map (lv2_layout::stateKey);
    hostControls = map (lv2_layout::hostControlsKey);
    program = map (lv2_layout::programKey);

    // Entry i belongs to parameters::all[i], so both arrays share one index.
    for (std::size_t i = 0; i < parameters::count; ++i)
        parameterProperties[i] =
            map ((std::string (lv2_layout::uri) + lv2_layout::propertySeparator + parameters::all[i].id).c_str());
}
