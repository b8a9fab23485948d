#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The arithmetic behind the three mode selectors: which choice a normalised
    parameter value stands for, where a wheel step leads, and the click menu.
*/
namespace ModeSelector
{
/** The choice index of a normalised value, rounded to the nearest choice. */
int choiceIndex (float normalisedValue, int numChoices) noexcept;

/** The normalised value of a choice. */
float normalisedValue (int choiceIndex, int numChoices) noexcept;

/** The choice one wheel event leads to, or nothing when it moves nothing:
    up (positive deltaY) toward the first choice, down toward the last, one
    step per event, no wrap-around, and a dead zone of +/-0.05.
*/
std::optional<int> wheelTarget (int current, int numChoices, float deltaY) noexcept;

/** The click menu: one item per choice (item ID = index + 1), the current one ticked. */
juce::PopupMenu makeMenu (const juce::StringArray& choices, int current);

/** Menu options: opens at the selector, with items 30 pixels high. */
juce::PopupMenu::Options menuOptions (juce::Component& selector);

inline constexpr int menuItemHeight = 30;
} // namespace ModeSelector
