#include "plugin/PluginProcessor.h"
#include "plugin/StateDocument.h"

#include <cmath>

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

} // namespace

void MorayAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = apvts.copyState().createXml();

    if (xml == nullptr)
        return;

    // One whole set, as the audio thread last published it or a restore handed it over.
    const auto s = currentStatistics();

    if (s.rmsCount > minimumCountForStatistics)
        StateDocument::writeStatistics (*xml, s);
    else
        StateDocument::removeStatistics (*xml);

    copyXmlToBinary (*xml, destData);
}

void MorayAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateDocument::read (data, static_cast<size_t> (juce::jmax (0, sizeInBytes)));

    if (xml == nullptr)
        return;

    if (xml->hasTagName (apvts.state.getType()))
    {
        auto tree = juce::ValueTree::fromXml (*xml);
        removeChildrenNamed (tree, StateDocument::statisticsTag);
        completeParameterValues (tree, getParameters());
        restoringThread.store (juce::Thread::getCurrentThreadId());
        apvts.replaceState (tree);
        restoringThread.store (nullptr);
    }

    if (const auto s = StateDocument::readStatistics (*xml))
    {
        if (! learnActive.load() && ! learnStartRequested.load())
        {
            restoredStatistics.store (*s);
            restoresHandedOver.fetch_add (1);
        }
    }
}
