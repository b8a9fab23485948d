/*
 * Translates between parameter indices and CLAP ids, using the ids JUCE derives for VST3, worked
 * out once into a table that both directions read.
 */
#include "formats/clap/ClapLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace clap_layout
{
namespace
{
const std::array<clap_id, parameters::count>& ids()
{
    // JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS is on in Moray.vst3: the top bit is clear.
    static const auto all = []
    {
        std::array<clap_id, parameters::count> result {};
        for (std::size_t i = 0; i < parameters::count; ++i)
            result[i] = juce::VST3ClientExtensions::convertJuceParameterId (parameters::all[i].id, true);
        return result;
    }();
    return all;
}
} // namespace

clap_id idOf (std::size_t parameterIndex) noexcept
{
    // The index is not checked: it must be below parameters::count.
    return ids()[parameterIndex];
}

std::optional<std::size_t> indexOf (clap_id id) noexcept
{
    // A linear search; an id not in the table gives nullopt.
    for (std::size_t i = 0; i < parameters::count; ++i)
        if (ids()[i] == id)
            return i;
    return std::nullopt;
}
} // namespace clap_layout
