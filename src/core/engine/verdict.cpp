/*
 * Converts between verdicts and their stored names, and grades a probe result into a verdict.
 */
#include "engine/verdict.h"

#include <array>

namespace qova {
namespace {

// These names are listed in the same order as the Verdict enumerators, so the enum value works as
// the index in both directions.
constexpr std::array<const char*, 5> kNames = {"good", "slow", "unexpected", "unreachable",
                                               "offline"};

} // namespace

const char* VerdictName(Verdict verdict) {
    return kNames[static_cast<size_t>(verdict)];
}

std::optional<Verdict> VerdictFromName(const std::string& name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (name == kNames[i]) {
            return static_cast<Verdict>(i);
        }
    }
    return std::nullopt;
}

// Offline is never returned here. The threshold check is strict: with a 1000 ms threshold, a 200
// answer in exactly 1000 ms is good.
Verdict VerdictOf(const ProbeResult& result, int slowThresholdMs) {
    if (result.Failed()) {
        return Verdict::Unreachable;
    }
    if (result.status != "200") {
        return Verdict::Unexpected;
    }
    return result.loadTime > slowThresholdMs ? Verdict::Slow : Verdict::Good;
}

} // namespace qova
