#include "SavedState.h"

#include "CliError.h"

#include "plugin/ParameterIds.h"
#include "plugin/StateDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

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
/** The text of a block in JUCE's binary wrapping ("VC2!", the text's
    length, the text, a zero), if the block is exactly that; `trailing` bytes
    after the zero (the VST3 wrapper's own) are allowed where asked.
*/
std::optional<std::string_view> wrappedText (const void* data, size_t size, bool trailingAllowed)
{
    const auto* bytes = static_cast<const char*> (data);
    if (bytes == nullptr || size < 9 || juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return std::nullopt;

    const auto length = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length > size - 9 || bytes[8 + length] != 0 || (! trailingAllowed && 9 + length != size))
        return std::nullopt;
    return std::string_view (bytes + 8, length);
}

/** The first fault a strict XML parser finds in the text, if it finds one:
    JUCE's parser, which the plug-in reads with, passes over broken closing
    tags and a document cut short.
*/
std::optional<juce::String> xmlFault (std::string_view text)
{
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)> parser (
        XML_ParserCreate ("UTF-8"), &XML_ParserFree);
    if (parser == nullptr)
        return juce::String ("no memory to read it");

    if (XML_Parse (parser.get(), text.data(), static_cast<int> (text.size()), XML_TRUE) != XML_STATUS_ERROR)
        return std::nullopt;

    return "line " + juce::String (static_cast<juce::int64> (XML_GetCurrentLineNumber (parser.get()))) + ": "
           + XML_ErrorString (XML_GetErrorCode (parser.get()));
}

/** The attribute's number, if it is one, whole, and nothing else. */
std::optional<double> numberIn (const juce::XmlElement& element, const char* name)
{
    if (! element.hasAttribute (name))
        return std::nullopt;

    const auto text = element.getStringAttribute (name).toStdString();
    char* end = nullptr;
    const auto value = std::strtod (text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

const char* const statisticNames[] = { "totalSumSquares", "totalSamplesProcessed", "detectedPeak",
                                       "rmsCount",        "transientCount",        "totalRiseTimeMs" };

/** Whether the statistics element holds a take a capture can produce: each
    of its six numbers, the counts whole; the capture adds one square per
    sample of the filtered signal, each no more than the peak's square, counts
    no more samples than it processes, and measures no rise longer than the
    200 ms it looks back.
*/
bool capturePossible (const juce::XmlElement& take)
{
    if (take.getNumAttributes() != static_cast<int> (std::size (statisticNames)))
        return false;

    double values[std::size (statisticNames)] {};
    for (size_t i = 0; i < std::size (statisticNames); ++i)
    {
        const auto value = numberIn (take, statisticNames[i]);
        if (! value || *value < 0.0)
            return false;
        values[i] = *value;
    }

    const auto [sum, processed, peak, counted, rises, riseTime] = values;
    for (const double count : { processed, counted, rises })
        if (! juce::exactlyEqual (count, std::floor (count)))
            return false;

    constexpr auto largestFloat = static_cast<double> (std::numeric_limits<float>::max());
    constexpr double longestRiseMs = 200.0;
    return peak <= largestFloat && counted <= processed && rises <= processed && processed < 9.0e18
           && counted <= static_cast<double> (std::numeric_limits<int>::max())
           && rises <= static_cast<double> (std::numeric_limits<int>::max())
           && sum <= processed * peak * peak * (1.0 + 1.0e-5) + 1.0e-9
           && riseTime <= rises * longestRiseMs * (1.0 + 1.0e-4);
}

/** The document's text, well formed, or a CliError saying what breaks it. */
std::string_view checkedText (const void* data, size_t size, bool trailingAllowed, const juce::String& what)
{
    const auto text = wrappedText (data, size, trailingAllowed);
    if (! text)
        throw CliError (what + " is damaged: its length does not match the text it holds");
    if (const auto fault = xmlFault (*text))
        throw CliError (what + " is damaged: its text is not well-formed XML (" + *fault + ")");
    return *text;
}

/** Moray's document, with nothing in it Moray does not write. */
StoredValues checkDocument (const juce::XmlElement& document)
{
    if (! document.hasTagName ("Parameters") || document.getNumAttributes() != 0)
        throw CliError ("not a Moray state: it holds no Moray parameters");
    if (holdsText (document))
        throw CliError ("not a Moray state: it holds text where Moray writes only elements");

    StoredValues values;
    int takes = 0;

    for (auto* child : document.getChildIterator())
    {
        if (child->hasTagName (StateDocument::statisticsTag))
        {
            if (++takes > 1 || ! capturePossible (*child))
                throw CliError ("the Learn take it holds is damaged: its statistics are ones no capture can produce");
            continue;
        }

        const auto id = child->getStringAttribute ("id");
        const auto& ids = ParameterIds::all();

        if (! child->hasTagName ("PARAM"))
            throw CliError ("not a Moray state: it holds an element <" + child->getTagName()
                            + "> that Moray does not write");
        if (child->getNumAttributes() != 2 || ! child->hasAttribute ("id") || ! child->hasAttribute ("value"))
            throw CliError ("the state is damaged: a PARAM holds other than its id and its value");
        if (std::none_of (ids.begin(), ids.end(), [&id] (const juce::ParameterID& p) { return p.getParamID() == id; }))
            throw CliError ("not a Moray state: it holds a parameter \"" + id + "\", which Moray has not");
        if (std::any_of (values.begin(), values.end(), [&id] (const auto& value) { return value.first == id; }))
            throw CliError ("the state is damaged: it holds " + id + " twice");
        values.emplace_back (id, child->getStringAttribute ("value"));
    }

    if (values.empty())
        throw CliError ("not a Moray state: it holds no Moray parameters");
    return values;
}
} // namespace

StoredValues checkMorayState (const juce::MemoryBlock& hostState)
{
    if (wrappedText (hostState.getData(), hostState.getSize(), true) == std::nullopt
        && (hostState.getSize() < 4 || juce::ByteOrder::littleEndianInt (hostState.getData()) != 0x21324356))
        throw CliError ("not a saved Moray state (make one with: moray-cli learn IN --save FILE)");

    // The host's document: one component state, and the controller's if any.
    checkedText (hostState.getData(), hostState.getSize(), false, "the state");
    const auto host = StateDocument::read (hostState.getData(), hostState.getSize());
    if (host == nullptr || ! host->hasTagName (hostTag) || host->getNumChildElements() < 1
        || host->getNumChildElements() != (host->getChildByName ("IEditController") != nullptr ? 2 : 1)
        || host->getChildByName (componentTag) == nullptr)
        throw CliError ("not a saved Moray state (make one with: moray-cli learn IN --save FILE)");

    // The component's bytes, in JUCE's base 64: its byte count, a dot, its characters.
    const auto encoded = host->getChildByName (componentTag)->getAllSubText();
    if (! encoded.containsOnly ("0123456789.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+")
        || encoded.indexOfChar ('.') < 1
        || ! encoded.upToFirstOccurrenceOf (".", false, false).containsOnly ("0123456789"))
        throw CliError ("the state is damaged: the plug-in's bytes in it are not base 64");

    // Moray's block starts the component's bytes; the wrapper's trailer follows it.
    const auto component = componentStateFromHostState (hostState);
    const auto text = checkedText (component.getData(), component.getSize(), true, "the plug-in's state in it");
    const auto document = StateDocument::read (component.getData(), text.size() + 9);
    if (document == nullptr)
        throw CliError ("not a saved Moray state (make one with: moray-cli learn IN --save FILE)");

    return checkDocument (*document);
}
