/*
 * Wheel events go to the callback if one is set, never to the base class.
 */
#include "editor/ScrollableTextButton.h"

ScrollableTextButton::~ScrollableTextButton() = default;

void ScrollableTextButton::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (onMouseWheel)
        onMouseWheel (wheel);
}
