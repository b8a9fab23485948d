#include "plugin/PluginProcessor.h"
#include "plugin/Utf8.h"

#include <cmath>
#include <limits>

// The saved state is the parameter tree as XML, with the last Learn
// statistics appended as an ANALYZER_STATE element when a capture counted
// more than ten samples. Projects saved by any version must keep loading, so
// the layout is fixed.
//
// Three rules keep it sound:
//  - The tree never holds a statistics element: a restore strips it before
//    handing the document to the tree, and a save drops any the tree might
//    hold, so a saved block carries exactly one, the current statistics.
//  - Statistics are not restored into a capture that is running or about to
//    start: the capture owns them then, and would throw them away at its
//    start anyway. A restore hands its set to the audio thread, which adopts
//    it at the next block unless a capture has started by then; until then
//    the save and the suggestion read the handed-over set. The parameters
//    are restored regardless.
//  - The tree handed to the parameters is made complete and legal first: a
//    parameter missing from the document, or stored as something that is not
//    a finite number ("nan", "inf"), keeps its current value; every stored
//    value is clamped and snapped to its range. Without this the tree would
//    keep the raw text or no value at all, and the next save would lose the
//    parameter's real value. A non-finite statistic reads as 0, like a
//    non-numeric one.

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

void completeParameterValues (juce::ValueTree& tree, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    static const juce::Identifier paramType ("PARAM"), idProperty ("id"), valueProperty ("value");

    for (auto* p : parameters)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;

        const auto id = parameter->getParameterID();
        const double current = parameter->convertFrom0to1 (parameter->getValue());
        bool found = false;

        // The parameter tree binds a parameter to the last child carrying its
        // id, whatever the child's type, so every such child is made legal.
        for (auto child : tree)
        {
            if (child[idProperty].toString() != id)
                continue;

            found = true;
            const auto stored = child[valueProperty];
            double value = stored.isVoid() ? current : static_cast<double> (stored);
            if (! std::isfinite (value))
                value = current;

            child.setProperty (valueProperty,
                               parameter->convertFrom0to1 (parameter->convertTo0to1 (static_cast<float> (value))),
                               nullptr);
        }

        if (! found)
        {
            juce::ValueTree child (paramType);
            child.setProperty (idProperty, id, nullptr);
            child.setProperty (valueProperty, current, nullptr);
            tree.appendChild (child, nullptr);
        }
    }
}

/** The document of a block in copyXmlToBinary's layout: magic "VC2!", a
    length, the text. Text that is not well-formed UTF-8 is damage; it is
    refused here because JUCE's UTF-8 decoder can read past the end of it.
*/
std::unique_ptr<juce::XmlElement> readDocument (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (juce::ByteOrder::littleEndianInt (bytes) != magic || length <= 0)
        return nullptr;

    const int textBytes = juce::jmin (sizeInBytes - 8, length);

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

double finiteOrZero (double value) noexcept
{
    return std::isfinite (value) ? value : 0.0;
}

/** A count read from the document as a 64-bit integer; a value beyond that
    range reads as 0 rather than overflowing the conversion.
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

void MorayAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = apvts.copyState().createXml();

    if (xml == nullptr)
        return;

    removeChildrenNamed (*xml, analyzerStateTag);

    // One whole set, as the audio thread last published it or a restore handed it over.
    const auto s = currentStatistics();

    if (s.rmsCount > minimumCountForStatistics)
    {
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
    const auto xml = readDocument (data, sizeInBytes);

    if (xml == nullptr)
        return;

    if (xml->hasTagName (apvts.state.getType()))
    {
        auto tree = juce::ValueTree::fromXml (*xml);
        removeChildrenNamed (tree, analyzerStateTag);
        completeParameterValues (tree, getParameters());
        restoringThread.store (juce::Thread::getCurrentThreadId());
        apvts.replaceState (tree);
        restoringThread.store (nullptr);
    }

    if (auto* element = xml->getChildByName (analyzerStateTag))
    {
        CaptureStatistics s;
        auto readDouble = [&] (const char* name) { return finiteOrZero (element->getDoubleAttribute (name)); };
        s.totalSumSquares = readDouble ("totalSumSquares");
        s.totalSamplesProcessed = toCount (readDouble ("totalSamplesProcessed"));
        s.detectedPeak = toFloat (readDouble ("detectedPeak"));
        s.rmsCount = element->getIntAttribute ("rmsCount");
        s.transientCount = element->getIntAttribute ("transientCount");
        s.totalRiseTimeMs = toFloat (readDouble ("totalRiseTimeMs"));

        if (! learnActive.load() && ! learnStartRequested.load())
        {
            restoredStatistics.store (s);
            restoresHandedOver.fetch_add (1);
        }
    }
}
