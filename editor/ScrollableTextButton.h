#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A text button that also answers the mouse wheel, and keeps every wheel
    event to itself so that scrolling over it never scrolls the host.
*/
class ScrollableTextButton : public juce::TextButton
{
public:
    ScrollableTextButton() = default;
    ~ScrollableTextButton() override;

    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    std::function<void (const juce::MouseWheelDetails&)> onMouseWheel;
};
