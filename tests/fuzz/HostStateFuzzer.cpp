// libFuzzer target: moray-cli reads a --state file (a state block saved by its
// VST3 host, with Moray's own block inside) as a user's bytes, trusting
// nothing: no crash or memory error, whatever the file holds, and a Learn
// take is reported only from a document that reads as one.
//
//   build-san/tests/moray_host_state_fuzzer -runs=1000000 <new-corpus-dir> tests/golden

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

    return 0;
}
