#pragma once

#include "support/Lv2Host.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>

/** What the tests read of Moray.lv2's saved state, and a session they share. */
namespace lv2_state
{
/** The property JUCE's wrapper keeps Moray's block in, as base 64. */
inline const juce::String stateKey = MORAY_LV2_URI ":StateString";

/** A parameter's value in what the plug-in stores, to a tenth; NaN if there is none. */
inline double storedValue (const std::map<juce::String, juce::MemoryBlock>& stored, const juce::String& id)
{
    const auto it = stored.find (stateKey);
    juce::MemoryBlock block;
    if (it == stored.end() || ! block.fromBase64Encoding (it->second.toString()))
        return std::nan ("");
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (xml != nullptr)
        for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return std::round (param->getDoubleAttribute ("value") * 10.0) / 10.0;
    return std::nan ("");
}

/** A session whose threshold control shows -50 dB while Moray holds the
    settings of hard-pick-slow.state (threshold -19.4 dB, ratio 3.1:1), as
    when Moray takes settings with its window closed: the host set -50, then
    Moray restored the state. `play` runs the instance as the host does.
    Nothing if a step fails.
*/
inline std::unique_ptr<Lv2Host::Instance>
sessionWithAStaleThreshold (Lv2Host& host, const std::function<void (Lv2Host::Instance&)>& play)
{
    auto session = host.instantiate ({});
    juce::MemoryBlock block;
    if (! session->isReady() || ! session->setControl ("threshold", -50.0f)
        || ! juce::File (MORAY_GOLDEN_DIR).getChildFile ("hard-pick-slow.state").loadFileAsData (block))
        return nullptr;
    play (*session);
    if (session->restoreBlock (block) != 0)
        return nullptr;
    play (*session);
    return session;
}
} // namespace lv2_state
