#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

/** Moray's factory presets: starting points for bass, one per playing style
    and a gentle leveller. Plain data, shared by the plug-in's preset files
    and moray-cli.
*/
struct FactoryPreset
{
    const char* name;        ///< as hosts list it, e.g. "Slap Tight"
    const char* description; ///< one line for people choosing one

    float threshold, ratio, attack, release, output;
    bool autoMakeUp, autoRelease;
    const char *compMode, *playStyle, *attackMode; ///< the modes' texts, as the selectors show them

    /** The values by parameter identifier, in the plug-in's order; Learn is
        always off.
    */
    std::vector<std::pair<std::string, float>> parameterValues() const;

    /** The name as a file or URI part: lower case, words joined by dashes. */
    std::string slug() const;
};

/** Every factory preset, in the order hosts list them. */
const std::array<FactoryPreset, 4>& factoryPresets();

/** The preset with this name or slug, ignoring case, or nullptr. */
const FactoryPreset* findFactoryPreset (const std::string& nameOrSlug);
