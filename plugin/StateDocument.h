#pragma once

#include "dsp/CaptureStatistics.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/** The state block Moray saves: the parameter tree as an XML document, in
    JUCE's binary wrapping (magic "VC2!", a length, the text), with the last
    Learn statistics as an ANALYZER_STATE element. The plug-in, moray-cli and
    the tests read and write it only through these functions.
*/
namespace StateDocument
{
/** The tag of the statistics element. */
inline constexpr const char* statisticsTag = "ANALYZER_STATE";

/** The document inside a block, or nullptr if the block is damaged. Reads
    only the bytes given, whatever the block's length word says, and refuses
    text that is not well-formed UTF-8 or that holds a processing instruction
    after the declaration, which JUCE's decoder and parser do not survive.
*/
std::unique_ptr<juce::XmlElement> read (const void* data, size_t size);

/** The statistics element of a document, if it has one. A number that is
    not finite reads as 0, a count beyond 64 bits as 0, and values are
    clamped to the type that holds them.
*/
std::optional<CaptureStatistics> readStatistics (const juce::XmlElement& document);

/** Replaces any statistics element of the document with this set. */
void writeStatistics (juce::XmlElement& document, const CaptureStatistics& statistics);

/** Removes every statistics element. */
void removeStatistics (juce::XmlElement& document);
} // namespace StateDocument
