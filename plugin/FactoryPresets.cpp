/*
 * Holds a fixed table of compressor presets and turns an entry into parameter values or finds one
 * by name. The table is built once and shared, so pointers from findFactoryPreset() stay valid
 * while the program runs. Mode texts in the table are resolved against the parameters' choice
 * lists only when parameterValues() is called.
 */
#include "plugin/FactoryPresets.h"

#include "dsp/ModeChoices.h"
#include "plugin/Parameters.h"

#include <algorithm>
#include <cctype>

// Entries are positional: Slap Tight reads as threshold -22, ratio 6, attack 1.5, release 80,
// output 0, auto make-up on, auto release off, then the three mode texts. Reordering the struct's
// fields would silently shift these numbers.
const std::array<FactoryPreset, 4>& factoryPresets()
{
    // Tuned on the finger, slap and pick phrases of moray-cli generate at a
    // DI level of about -18 dBFS RMS. The modes match the style, so a Learn
    // started from a preset proposes for that style.
    static const std::array<FactoryPreset, 4> presets { {
        { "Finger Smooth", "round fingerstyle: evens out the notes, lets the attack through", -24.0f, 3.0f, 20.0f,
          250.0f, 0.0f, true, true, "NORMAL", "FINGER", "MEDIUM" },
        { "Slap Tight", "slap and pop: catches the pops fast and lets go quickly", -22.0f, 6.0f, 1.5f, 80.0f, 0.0f,
          true, false, "HARD", "SLAP", "FAST" },
        { "Pick Punch", "plectrum: keeps the click, holds the notes level", -22.0f, 4.0f, 8.0f, 150.0f, 0.0f, true,
          false, "NORMAL", "PICK", "MEDIUM" },
        { "Gentle Leveller", "any style: low ratio and slow attack for a natural, even level", -30.0f, 2.0f, 30.0f,
          300.0f, 0.0f, true, true, "SOFT", "FINGER", "SLOW" },
    } };
    return presets;
}

std::vector<std::pair<std::string, float>> FactoryPreset::parameterValues() const
{
    namespace p = parameters;
    // Looks the text up among that parameter's own choices, so the table's spelling has to match
    // them.
    const auto mode = [] (p::Index index, const char* text)
    { return static_cast<float> (ModeChoices::valueOf (p::all[index].choices, text)); };

    // Zero-initialised, so a parameter added to the list but not assigned below goes out as 0.
    std::array<float, p::count> values {};
    values[p::threshold] = threshold;
    values[p::ratio] = ratio;
    values[p::attack] = attack;
    values[p::release] = release;
    values[p::output] = output;
    values[p::autoMakeUp] = autoMakeUp ? 1.0f : 0.0f;
    values[p::autoRelease] = autoRelease ? 1.0f : 0.0f;
    values[p::learn] = 0.0f;
    values[p::compMode] = mode (p::compMode, compMode);
    values[p::playStyle] = mode (p::playStyle, playStyle);
    values[p::attackMode] = mode (p::attackMode, attackMode);

    // Slots are filled by index above, so the output follows the order of p::all, whatever the
    // order of the assignments.
    std::vector<std::pair<std::string, float>> byId;
    for (size_t i = 0; i < p::count; ++i)
        byId.emplace_back (p::all[i].id, values[i]);
    return byId;
}

std::string FactoryPreset::slug() const
{
    std::string result;
    // The cast to unsigned char matters because tolower() is undefined for negative values; "Slap
    // Tight" becomes "slap-tight".
    for (const char* c = name; *c != '\0'; ++c)
        result += *c == ' ' ? '-' : static_cast<char> (std::tolower (static_cast<unsigned char> (*c)));
    return result;
}

const FactoryPreset* findFactoryPreset (const std::string& nameOrSlug)
{
    const auto lower = [] (std::string text)
    {
        std::transform (text.begin(), text.end(), text.begin(),
                        [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
        return text;
    };
    const auto wanted = lower (nameOrSlug);

    // Both sides are lower-cased, so "SLAP TIGHT" matches the name and "Slap-Tight" the slug.
    for (const auto& preset : factoryPresets())
        if (lower (preset.name) == wanted || preset.slug() == wanted)
            return &preset;

    return nullptr;
}
