#include "plugin/PluginProcessor.h"

#include <cmath>
#include <limits>

// The saved state is the parameter tree as XML, with the last Learn
// statistics appended as an ANALYZER_STATE element when a capture counted
// more than ten samples. Projects saved by any version must keep loading, so
// the layout is fixed.
//
// Two rules keep it sound:
//  - The tree never holds a statistics element: a restore strips it before
//    handing the document to the tree, and a save drops any the tree might
//    hold, so a saved block carries exactly one, the current statistics.
//  - Statistics are not restored while a capture is running or about to
//    start: the audio thread owns them then, and the capture would throw
//    them away at its start anyway. The parameters are restored regardless.

namespace
{
constexpr int minimumCountForStatistics = 10;

void removeChildrenNamed (juce::XmlElement& xml, const juce::String& tag)
{
    while (auto* child = xml.getChildByName (tag))
        xml.removeChildElement (child, true);
}

void removeChildrenNamed (juce::ValueTree& tree, const juce::Identifier& type)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).getType().toString().equalsIgnoreCase (type.toString()))
            tree.removeChild (i, nullptr);
}

/** A double read from the document as a 64-bit count; anything that is not a
    representable number reads as 0 rather than overflowing the conversion.
*/
std::int64_t toCount (double value) noexcept
{
    constexpr double limit = 9.0e18;
    return std::isfinite (value) && std::abs (value) < limit ? static_cast<std::int64_t> (value) : 0;
}

float toFloat (double value) noexcept
{
    constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
    return std::isnan (value) ? std::numeric_limits<float>::quiet_NaN()
                              : static_cast<float> (juce::jlimit (-largest, largest, value));
}
} // namespace

void MorayAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = apvts.copyState().createXml();

    if (xml == nullptr)
        return;

    removeChildrenNamed (*xml, analyzerStateTag);

    if (analyzer.rmsCount > minimumCountForStatistics)
    {
        const auto s = analyzer.getStatistics();
        auto* element = xml->createNewChildElement (analyzerStateTag);
        element->setAttribute ("totalSumSquares", s.totalSumSquares);
        element->setAttribute ("totalSamplesProcessed", static_cast<double> (s.totalSamplesProcessed));
        element->setAttribute ("detectedPeak", static_cast<double> (s.detectedPeak));
        element->setAttribute ("rmsCount", s.rmsCount);
        element->setAttribute ("transientCount", s.transientCount);
        element->setAttribute ("totalRiseTimeMs", static_cast<double> (s.totalRiseTimeMs));
    }

    copyXmlToBinary (*xml, destData);
}

void MorayAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    if (xml->hasTagName (apvts.state.getType()))
    {
        auto tree = juce::ValueTree::fromXml (*xml);
        removeChildrenNamed (tree, analyzerStateTag);
        apvts.replaceState (tree);
    }

    if (auto* element = xml->getChildByName (analyzerStateTag))
    {
        CaptureStatistics s;
        s.totalSumSquares = element->getDoubleAttribute ("totalSumSquares");
        s.totalSamplesProcessed = toCount (element->getDoubleAttribute ("totalSamplesProcessed"));
        s.detectedPeak = toFloat (element->getDoubleAttribute ("detectedPeak"));
        s.rmsCount = element->getIntAttribute ("rmsCount");
        s.transientCount = element->getIntAttribute ("transientCount");
        s.totalRiseTimeMs = toFloat (element->getDoubleAttribute ("totalRiseTimeMs"));

        if (! learnActive.load() && ! learnStartRequested.load())
            analyzer.setStatistics (s);
    }
}
