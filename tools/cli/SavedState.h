#pragma once

#include "dsp/CaptureStatistics.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

/** The bytes the VST3 host keeps for the plug-in's component (Moray's block,
    then JUCE's trailer), or an empty block if the host state holds none.
*/
juce::MemoryBlock componentStateFromHostState (const juce::MemoryBlock& hostState);

/** Moray's own state document ("Parameters") inside a state block saved by
    the VST3 host, or nullptr. The host wraps it, with JUCE's trailer, in its
    own base64 XML; the plug-in's block starts at JUCE's "VC2!" marker. Both
    layers are read as the plug-in reads its state: the bytes are a user's
    file, to be trusted in nothing.
*/
std::unique_ptr<juce::XmlElement> pluginStateFromHostState (const juce::MemoryBlock& hostState);

/** The host state with this document in place of Moray's: the rest of the
    host's bytes (JUCE's trailer among them) stays as it was. Throws CliError
    if the state holds no Moray document, or if either document is not shaped
    as Moray writes one (elements and attributes, no text).
*/
juce::MemoryBlock hostStateWithDocument (const juce::MemoryBlock& hostState, const juce::XmlElement& document);

/** The host state with these statistics in Moray's document, as if the
    plug-in had saved them after a Learn. Throws as hostStateWithDocument.
*/
juce::MemoryBlock hostStateWithStatistics (const juce::MemoryBlock& hostState, const CaptureStatistics& statistics);

/** The statistics of the last capture, if the state holds one. */
std::optional<CaptureStatistics> learnStatisticsFrom (const juce::MemoryBlock& hostState);

/** The largest --state file moray-cli reads: Moray's are a few kilobytes. */
inline constexpr juce::int64 maxStateBytes = 1024 * 1024;

/** The parameter values a Moray state holds, by identifier, as its text
    writes them, in order.
*/
using StoredValues = std::vector<std::pair<juce::String, juce::String>>;

/** Checks a --state file's bytes before the plug-in gets them, more
    strictly than the plug-in reads a host's: both layers (the host's
    document, and Moray's block inside its component state) must be whole,
    their lengths what they hold and their text well-formed XML; Moray's
    document must hold only what Moray writes (its parameters, each once,
    and at most one Learn take), and the take must be one a capture can
    produce (every statistic there, a number, the counts whole; no more
    samples counted than processed, a peak and a sum of squares that samples
    can give, no rise longer than a capture measures). Throws CliError
    (status 1) saying which. Returns the values the document stores.
*/
StoredValues checkMorayState (const juce::MemoryBlock& hostState);
