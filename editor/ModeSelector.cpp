/*
 * Converts between choice indices and normalised parameter values, steps a choice by the wheel and
 * builds the click menu; the functions keep no state.
 */
#include "editor/ModeSelector.h"

namespace ModeSelector
{
int choiceIndex (float normalisedValue, int numChoices) noexcept
{
    // Adding 0.5 makes the truncating cast round: with three choices, 0.3 gives 1.1 and so index
    // 1.
    return static_cast<int> (normalisedValue * static_cast<float> (numChoices - 1) + 0.5f);
}

float normalisedValue (int index, int numChoices) noexcept
{
    return static_cast<float> (index) / static_cast<float> (numChoices - 1);
}

std::optional<int> wheelTarget (int current, int numChoices, float deltaY) noexcept
{
    int target;

    if (deltaY > 0.05f)
        target = juce::jmax (0, current - 1);
    else if (deltaY < -0.05f)
        target = juce::jmin (numChoices - 1, current + 1);
    else
        return std::nullopt;

    return target != current ? std::optional<int> (target) : std::nullopt;
}

juce::PopupMenu makeMenu (const juce::StringArray& choices, int current)
{
    juce::PopupMenu menu;
    // IDs start at 1 because JUCE reports a dismissed menu as 0.
    for (int i = 0; i < choices.size(); ++i)
        menu.addItem (i + 1, choices[i], true, i == current);
    return menu;
}

juce::PopupMenu::Options menuOptions (juce::Component& selector)
{
    return juce::PopupMenu::Options().withTargetComponent (&selector).withStandardItemHeight (menuItemHeight);
}
} // namespace ModeSelector
