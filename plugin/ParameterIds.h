#pragma once

#include "dsp/ModeChoices.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** The identifiers of Moray's eleven parameters.

    Hosts derive their parameter numbers from these strings and store them in
    projects, so they must never change.
*/
namespace ParameterIds
{
inline const juce::ParameterID threshold { "threshold", 1 };
inline const juce::ParameterID ratio { "ratio", 1 };
inline const juce::ParameterID attack { "attack", 1 };
inline const juce::ParameterID release { "release", 1 };
inline const juce::ParameterID output { "output", 1 };
inline const juce::ParameterID autoMakeUp { "autoMakeUp", 1 };
inline const juce::ParameterID autoRelease { "autoRelease", 1 };
inline const juce::ParameterID learn { "learn", 1 };
inline const juce::ParameterID compMode { "compMode", 1 };
inline const juce::ParameterID playStyle { "playStyle", 1 };
inline const juce::ParameterID attackMode { "attackMode", 1 };

/** The eleven, in the order of the parameter layout. */
inline const std::array<juce::ParameterID, 11>& all()
{
    static const std::array<juce::ParameterID, 11> ids { threshold,   ratio, attack,   release,   output,    autoMakeUp,
                                                         autoRelease, learn, compMode, playStyle, attackMode };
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
