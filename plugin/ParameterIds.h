#pragma once

#include "dsp/ModeChoices.h"
#include "plugin/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** The identifiers of Moray's eleven parameters, as JUCE takes them, from
    the parameter table (plugin/Parameters.h).

    Hosts derive their parameter numbers from these strings and store them in
    projects, so they must never change.
*/
namespace ParameterIds
{
/** The identifier of the parameter at this place in the table. */
inline juce::ParameterID of (parameters::Index index)
{
    return { parameters::all[index].id, 1 };
}

inline const juce::ParameterID threshold = of (parameters::threshold);
inline const juce::ParameterID ratio = of (parameters::ratio);
inline const juce::ParameterID attack = of (parameters::attack);
inline const juce::ParameterID release = of (parameters::release);
inline const juce::ParameterID output = of (parameters::output);
inline const juce::ParameterID autoMakeUp = of (parameters::autoMakeUp);
inline const juce::ParameterID autoRelease = of (parameters::autoRelease);
inline const juce::ParameterID learn = of (parameters::learn);
inline const juce::ParameterID compMode = of (parameters::compMode);
inline const juce::ParameterID playStyle = of (parameters::playStyle);
inline const juce::ParameterID attackMode = of (parameters::attackMode);

/** The eleven, in the order of the table. */
inline const std::array<juce::ParameterID, parameters::count>& all()
{
    static const auto ids = []
    {
        std::array<juce::ParameterID, parameters::count> result;
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = of (static_cast<parameters::Index> (i));
        return result;
    }();
    return ids;
}
} // namespace ParameterIds

/** The choice texts of the three mode parameters, in index order, as JUCE's
    parameters and the editor take them.
*/
namespace ParameterChoices
{
inline const juce::StringArray compMode (ModeChoices::compMode.data(), static_cast<int> (ModeChoices::compMode.size()));
inline const juce::StringArray playStyle (ModeChoices::playStyle.data(),
                                          static_cast<int> (ModeChoices::playStyle.size()));
inline const juce::StringArray attackMode (ModeChoices::attackMode.data(),
                                           static_cast<int> (ModeChoices::attackMode.size()));
} // namespace ParameterChoices
