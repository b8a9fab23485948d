#include "SavedState.h"

#include "plugin/StateDocument.h"

#include <algorithm>

juce::MemoryBlock componentStateFromHostState (const juce::MemoryBlock& hostState)
{
    const auto host = StateDocument::read (hostState.getData(), hostState.getSize());
    const auto* component =
        host != nullptr && host->hasTagName ("VST3PluginState") ? host->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock data;

    if (component == nullptr || ! data.fromBase64Encoding (component->getAllSubText()))
        return {};

    return data;
}

std::unique_ptr<juce::XmlElement> pluginStateFromHostState (const juce::MemoryBlock& hostState)
{
    const auto data = componentStateFromHostState (hostState);
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();
    static constexpr char marker[] = { 'V', 'C', '2', '!' };

    for (size_t offset = 0; offset + sizeof (marker) <= size; ++offset)
        if (std::equal (std::begin (marker), std::end (marker), bytes + offset))
            if (auto xml = StateDocument::read (bytes + offset, size - offset))
                return xml;

    return nullptr;
}

std::optional<CaptureStatistics> learnStatisticsFrom (const juce::MemoryBlock& hostState)
{
    const auto xml = pluginStateFromHostState (hostState);
    return xml != nullptr ? StateDocument::readStatistics (*xml) : std::nullopt;
}
