// libFuzzer target: moray-cli reads a --state file (a state block saved by its
// VST3 host, with Moray's own block inside) as a user's bytes, trusting
// nothing: no crash or memory error, whatever the file holds, and a Learn
// take is reported only from a document that reads as one. A session's take
// written into a state whose document is shaped as Moray writes one reads
// back as written; any other is refused.
//
//   build-san/tests/moray_host_state_fuzzer -runs=1000000 <new-corpus-dir> tests/golden

#include "CliError.h"
#include "SavedState.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const juce::MemoryBlock state (data, size);
    const auto document = pluginStateFromHostState (state);
    const auto statistics = learnStatisticsFrom (state);

    if (statistics.has_value() && (document == nullptr || document->getChildByName ("ANALYZER_STATE") == nullptr))
    {
        std::fprintf (stderr, "broken: statistics without a document that holds them\n");
        std::abort();
    }

    if (document != nullptr)
    {
        const CaptureStatistics take { 2.5, 480000, 0.5f, 384000, 120, 600.0f };
        std::optional<CaptureStatistics> rewritten;

        try
        {
            rewritten = learnStatisticsFrom (hostStateWithStatistics (state, take));
        }
        catch (const CliError&)
        {
            return 0; // a document shaped as Moray never writes one is refused
        }

        if (! rewritten || rewritten->rmsCount != take.rmsCount || rewritten->transientCount != take.transientCount)
        {
            std::fprintf (stderr, "broken: a session's take did not read back\n");
            std::abort();
        }
    }

    return 0;
}
