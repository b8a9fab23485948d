#pragma once

#include "plugin/FactoryPresets.h"

#include <juce_core/juce_core.h>

#include <optional>

/** Moray's saved state with a factory preset's settings, as the plug-in saves
    it: what the preset files of both formats hold. Nothing if a setting is
    not one its parameter can hold.
*/
std::optional<juce::MemoryBlock> factoryPresetState (const FactoryPreset& preset);
