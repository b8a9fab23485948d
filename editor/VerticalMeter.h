#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** A bar of 24 LED segments, left to right, showing one value in dB.

    Kind 1 shows a level from -60 dB to 0 dB, lit from the left. Kind 0 shows
    a gain reduction from 30 dB to 0 dB, lit from the right, orange-red above
    20 dB. The meter has no ballistics: it shows exactly the last value set.
*/
class VerticalMeter : public juce::Component
{
public:
    explicit VerticalMeter (int meterKind);
    ~VerticalMeter() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The value to show in dB; set it, then repaint. */
    float level = 0.0f;

    bool isGainReduction() const noexcept { return kind == 0; }
    const std::vector<juce::Rectangle<float>>& getSegments() const noexcept { return segments; }

    static constexpr int numSegments = 24;

private:
    const int kind;
    std::vector<juce::Rectangle<float>> segments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerticalMeter)
};
