#pragma once

#include <array>
#include <cstring>

/** The texts of the three mode selectors, in the order of their values (0, 1,
    2): the one list the parameters, the editor and the factory presets read,
    and the order of the mode indices the suggestion rules take.
*/
namespace ModeChoices
{
using Texts = std::array<const char*, 3>;

inline constexpr Texts compMode { "SOFT", "NORMAL", "HARD" };
inline constexpr Texts playStyle { "FINGER", "SLAP", "PICK" };
inline constexpr Texts attackMode { "FAST", "MEDIUM", "SLOW" };

/** The value of the choice with this text, or -1 if there is none. */
inline int valueOf (const Texts& choices, const char* text)
{
    for (size_t i = 0; i < choices.size(); ++i)
        if (std::strcmp (choices[i], text) == 0)
            return static_cast<int> (i);
    return -1;
}
} // namespace ModeChoices
