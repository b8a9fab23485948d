#include "SavedState.h"

#include "CliError.h"

#include "plugin/ParameterIds.h"
#include "plugin/StateDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
const char* const hostTag = "VST3PluginState";
const char* const componentTag = "IComponent";

/** Where Moray's document starts in the component's bytes and what it
    holds, or a negative offset if none reads.
*/
std::pair<int, std::unique_ptr<juce::XmlElement>> findPluginDocument (const juce::MemoryBlock& component)
{
    const auto* bytes = static_cast<const char*> (component.getData());
    const auto size = component.getSize();
    static constexpr char marker[] = { 'V', 'C', '2', '!' };

    for (size_t offset = 0; offset + sizeof (marker) <= size; ++offset)
        if (std::equal (std::begin (marker), std::end (marker), bytes + offset))
            if (auto xml = StateDocument::read (bytes + offset, size - offset))
                return { static_cast<int> (offset), std::move (xml) };

    return { -1, nullptr };
}

/** True if the element or one below it holds text. Moray's documents hold
    none, and JUCE's single-line writer fails on an element that follows text.
*/
bool holdsText (const juce::XmlElement& element)
{
    for (auto* child : element.getChildIterator())
        if (child->isTextElement() || holdsText (*child))
            return true;
    return false;
}
} // namespace

juce::MemoryBlock componentStateFromHostState (const juce::MemoryBlock& hostState)
{
    const auto host = StateDocument::read (hostState.getData(), hostState.getSize());
    const auto* component =
        host != nullptr && host->hasTagName (hostTag) ? host->getChildByName (componentTag) : nullptr;
    juce::MemoryBlock data;

    if (component == nullptr || ! data.fromBase64Encoding (component->getAllSubText()))
        return {};

    return data;
}

std::unique_ptr<juce::XmlElement> pluginStateFromHostState (const juce::MemoryBlock& hostState)
{
    return findPluginDocument (componentStateFromHostState (hostState)).second;
}

juce::MemoryBlock hostStateWithDocument (const juce::MemoryBlock& hostState, const juce::XmlElement& replacement)
{
    auto host = StateDocument::read (hostState.getData(), hostState.getSize());
    auto* component = host != nullptr && host->hasTagName (hostTag) ? host->getChildByName (componentTag) : nullptr;
    const auto data = componentStateFromHostState (hostState);
    const auto [offset, document] = findPluginDocument (data);

    if (component == nullptr || document == nullptr || holdsText (*document) || holdsText (replacement))
        throw CliError ("the plug-in's state holds no Moray document");

    // Moray's block is its magic, its text's length, the text and a closing
    // zero; JUCE's trailer after it stays as it was.
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto textLength = juce::ByteOrder::littleEndianInt (bytes + offset + 4);
    const auto blockEnd = static_cast<size_t> (offset) + 9 + textLength;

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (replacement, block);

    juce::MemoryBlock rewritten (bytes, static_cast<size_t> (offset));
    rewritten.append (block.getData(), block.getSize());
    if (blockEnd < data.getSize())
        rewritten.append (bytes + blockEnd, data.getSize() - blockEnd);

    component->deleteAllChildElements();
    component->addTextElement (rewritten.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*host, result);
    return result;
}

juce::MemoryBlock hostStateWithStatistics (const juce::MemoryBlock& hostState, const CaptureStatistics& statistics)
{
    auto document = pluginStateFromHostState (hostState);
    if (document == nullptr)
        throw CliError ("the plug-in's state holds no Moray document");

    StateDocument::writeStatistics (*document, statistics);
    return hostStateWithDocument (hostState, *document);
}

std::optional<CaptureStatistics> learnStatisticsFrom (const juce::MemoryBlock& hostState)
{
    const auto xml = pluginStateFromHostState (hostState);
    return xml != nullptr ? StateDocument::readStatistics (*xml) : std::nullopt;
}

namespace
{
/** Whether the statistics element holds a take a capture can produce: the
    capture adds one square per sample of the filtered signal, each no more
    than the peak's square, and counts no more samples than it processes.
*/
bool capturePossible (const juce::XmlElement& take)
{
    const auto number = [&take] (const char* name) { return take.getDoubleAttribute (name, 0.0); };
    const double sum = number ("totalSumSquares"), processed = number ("totalSamplesProcessed"),
                 peak = number ("detectedPeak"), counted = number ("rmsCount"), rises = number ("transientCount"),
                 riseTime = number ("totalRiseTimeMs");

    for (const double value : { sum, processed, peak, counted, rises, riseTime })
        if (! std::isfinite (value) || value < 0.0)
            return false;

    constexpr auto largestFloat = static_cast<double> (std::numeric_limits<float>::max());
    return peak <= largestFloat && counted <= processed && rises <= processed && processed < 9.0e18
           && counted <= static_cast<double> (std::numeric_limits<int>::max())
           && sum <= processed * peak * peak * (1.0 + 1.0e-5) + 1.0e-9;
}
} // namespace

StoredValues checkMorayState (const juce::MemoryBlock& hostState)
{
    const auto document = pluginStateFromHostState (hostState);

    if (document == nullptr)
        throw CliError ("not a saved Moray state (make one with: moray-cli learn IN --save FILE)");

    StoredValues values;
    for (auto* param : document->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        const auto& ids = ParameterIds::all();

        if (std::none_of (ids.begin(), ids.end(), [&id] (const juce::ParameterID& p) { return p.getParamID() == id; }))
            throw CliError ("not a Moray state: it holds a parameter \"" + id + "\", which Moray has not");
        values.emplace_back (id, param->getStringAttribute ("value"));
    }

    if (! document->hasTagName ("Parameters") || values.empty())
        throw CliError ("not a Moray state: it holds no Moray parameters");

    if (const auto* take = document->getChildByName (StateDocument::statisticsTag);
        take != nullptr && ! capturePossible (*take))
        throw CliError ("the Learn take it holds is damaged: its statistics are ones no capture can produce");

    return values;
}
