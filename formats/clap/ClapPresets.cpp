/*
 * Answers a CLAP host's search for presets with the list from factoryPresets(). The host asks the
 * factory for its single provider and creates it with an indexer; the provider's init callback is
 * declareLocation, and its metadata callback runs listPresets, which passes each preset to the
 * host's receiver. The Provider object carries the indexer from creation to declareLocation and
 * lives until its destroy callback runs.
 */
#include "formats/clap/ClapPresets.h"
#include "formats/clap/ClapLayout.h"
#include "plugin/FactoryPresets.h"

#include <cstring>

namespace clap_presets
{
namespace
{
const clap_preset_discovery_provider_descriptor providerDescriptor {
    CLAP_VERSION_INIT,
    "com.coveaudio.moray.presets",
    "Moray's factory presets",
    "Cove Audio",
};

// One allocation for both: the callbacks are given only the inner struct and find their way back
// here through its provider_data.
struct Provider
{
    clap_preset_discovery_provider provider;
    const clap_preset_discovery_indexer* indexer;
};

bool declareLocation (const clap_preset_discovery_provider* provider)
{
    const auto* indexer = static_cast<const Provider*> (provider->provider_data)->indexer;
    // A location of the plug-in kind has no path, so the last field is null; listPresets in turn
    // refuses a request that names one.
    const clap_preset_discovery_location location {
        CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT,
        "Moray",
        CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN,
        nullptr,
    };
    return indexer->declare_location != nullptr && indexer->declare_location (indexer, &location);
}

bool listPresets (std::uint32_t kind, const char* location, const clap_preset_discovery_metadata_receiver* receiver)
{
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location != nullptr || receiver == nullptr
        || receiver->begin_preset == nullptr)
        return false;

    const clap_universal_plugin_id plugin { "clap", clap_layout::pluginId };

    for (const auto& preset : factoryPresets())
    {
        const auto key = preset.slug();
        // Opens a preset, and the calls below fill in the one just opened. A false return ends the
        // loop, yet the listing still counts as done. The other callbacks are optional and skipped
        // when null.
        if (! receiver->begin_preset (receiver, preset.name, key.c_str()))
            break;
        if (receiver->add_plugin_id != nullptr)
            receiver->add_plugin_id (receiver, &plugin);
        if (receiver->set_flags != nullptr)
            receiver->set_flags (receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        if (receiver->add_creator != nullptr)
            receiver->add_creator (receiver, "Cove Audio");
        if (receiver->set_description != nullptr)
            receiver->set_description (receiver, preset.description);
    }
    return true;
}

const clap_preset_discovery_factory factory {
    [] (const clap_preset_discovery_factory*) -> std::uint32_t { return 1; },
    [] (const clap_preset_discovery_factory*, std::uint32_t index)
    { return index == 0 ? &providerDescriptor : nullptr; },
    [] (const clap_preset_discovery_factory*, const clap_preset_discovery_indexer* indexer,
        const char* id) -> const clap_preset_discovery_provider*
    {
        if (indexer == nullptr || id == nullptr || std::strcmp (id, providerDescriptor.id) != 0)
            return nullptr;

        // Owned by the host from here on, and deleted by the destroy callback in this initialiser.
        auto* made = new Provider {
            {
                &providerDescriptor,
                nullptr,
                declareLocation,
                [] (const clap_preset_discovery_provider* provider)
                { delete static_cast<const Provider*> (provider->provider_data); },
                [] (const clap_preset_discovery_provider*, std::uint32_t kind, const char* location,
                    const clap_preset_discovery_metadata_receiver* receiver)
                { return listPresets (kind, location, receiver); },
                [] (const clap_preset_discovery_provider*, const char*) -> const void* { return nullptr; },
            },
            indexer,
        };
        // Can only be set once the object has an address; declareLocation and destroy both depend
        // on it.
        made->provider.provider_data = made;
        return &made->provider;
    },
};
} // namespace

const clap_preset_discovery_factory& discoveryFactory()
{
    return factory;
}
} // namespace clap_presets
