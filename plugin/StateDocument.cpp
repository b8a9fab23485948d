#include "plugin/StateDocument.h"

#include "plugin/Utf8.h"

#include <cmath>
#include <limits>

namespace
{
double finiteOrZero (double value) noexcept
{
    return std::isfinite (value) ? value : 0.0;
}

/** A count read as a 64-bit integer; a value beyond that range reads as 0
    rather than overflowing the conversion.
*/
std::int64_t toCount (double value) noexcept
{
    constexpr double limit = 9.0e18;
    return std::isfinite (value) && std::abs (value) < limit ? static_cast<std::int64_t> (value) : 0;
}

float toFloat (double value) noexcept
{
    constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
    return static_cast<float> (juce::jlimit (-largest, largest, value));
}
} // namespace

namespace StateDocument
{
std::unique_ptr<juce::XmlElement> read (const void* data, size_t size)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!", as copyXmlToBinary writes it

    if (data == nullptr || size <= 8)
        return nullptr;

    // The length word is a signed int: one with its top bit set is damage.
    const auto* bytes = static_cast<const char*> (data);
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (juce::ByteOrder::littleEndianInt (bytes) != magic || length <= 0)
        return nullptr;

    const auto textBytes = static_cast<int> (juce::jmin (size - 8, static_cast<size_t> (length)));

    if (! isWellFormedUtf8 (bytes + 8, textBytes))
        return nullptr;

    // Our documents hold one processing instruction, the declaration at the
    // start. Another one inside the content can send JUCE's XML parser into
    // an endless loop, so such text is damage too.
    const auto text = juce::String::fromUTF8 (bytes + 8, textBytes).trimStart();
    const int declarationEnd = text.startsWith ("<?") ? text.indexOf ("?>") : -1;

    if (text.indexOf (declarationEnd >= 0 ? declarationEnd + 2 : 0, "<?") >= 0)
        return nullptr;

    return juce::parseXML (text);
}

std::optional<CaptureStatistics> readStatistics (const juce::XmlElement& document)
{
    const auto* element = document.getChildByName (statisticsTag);

    if (element == nullptr)
        return std::nullopt;

    const auto number = [element] (const char* name) { return finiteOrZero (element->getDoubleAttribute (name)); };

    CaptureStatistics s;
    s.totalSumSquares = number ("totalSumSquares");
    s.totalSamplesProcessed = toCount (number ("totalSamplesProcessed"));
    s.detectedPeak = toFloat (number ("detectedPeak"));
    s.rmsCount = element->getIntAttribute ("rmsCount");
    s.transientCount = element->getIntAttribute ("transientCount");
    s.totalRiseTimeMs = toFloat (number ("totalRiseTimeMs"));
    return s;
}

void writeStatistics (juce::XmlElement& document, const CaptureStatistics& s)
{
    removeStatistics (document);

    auto* element = document.createNewChildElement (statisticsTag);
    element->setAttribute ("totalSumSquares", s.totalSumSquares);
    element->setAttribute ("totalSamplesProcessed", static_cast<double> (s.totalSamplesProcessed));
    element->setAttribute ("detectedPeak", static_cast<double> (s.detectedPeak));
    element->setAttribute ("rmsCount", s.rmsCount);
    element->setAttribute ("transientCount", s.transientCount);
    element->setAttribute ("totalRiseTimeMs", static_cast<double> (s.totalRiseTimeMs));
}

void removeStatistics (juce::XmlElement& document)
{
    while (auto* child = document.getChildByName (statisticsTag))
        document.removeChildElement (child, true);
}
} // namespace StateDocument
