#include "SavedState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

std::unique_ptr<juce::XmlElement> pluginStateFromHostState (const juce::MemoryBlock& hostState)
{
    const auto host =
        juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));

    if (host == nullptr)
        return nullptr;

    auto* component = host->getChildByName ("IComponent");

    if (component == nullptr)
        return nullptr;

    juce::MemoryBlock data;

    if (! data.fromBase64Encoding (component->getAllSubText()))
        return nullptr;

    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();
    static constexpr char marker[] = { 'V', 'C', '2', '!' };

    for (size_t offset = 0; offset + sizeof (marker) <= size; ++offset)
        if (std::equal (std::begin (marker), std::end (marker), bytes + offset))
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (bytes + offset, static_cast<int> (size - offset)))
                return xml;

    return nullptr;
}

std::optional<LearnStatistics> learnStatisticsFrom (const juce::MemoryBlock& hostState)
{
    const auto xml = pluginStateFromHostState (hostState);
    auto* element = xml != nullptr ? xml->getChildByName ("ANALYZER_STATE") : nullptr;

    if (element == nullptr)
        return std::nullopt;

    LearnStatistics s;
    s.totalSumSquares = element->getDoubleAttribute ("totalSumSquares");
    s.totalSamplesProcessed = element->getDoubleAttribute ("totalSamplesProcessed");
    s.detectedPeak = element->getDoubleAttribute ("detectedPeak");
    s.rmsCount = element->getIntAttribute ("rmsCount");
    s.transientCount = element->getIntAttribute ("transientCount");
    s.totalRiseTimeMs = element->getDoubleAttribute ("totalRiseTimeMs");
    return s;
}
