#pragma once

#include <juce_core/juce_core.h>

/** A .vstpreset file holding this component state for Moray's component
    class, written by the VST3 SDK's own preset file code with the class
    identifier JUCE's VST3 client registers. Empty if the SDK could not.
*/
juce::MemoryBlock vstPresetFile (const juce::MemoryBlock& componentState);
