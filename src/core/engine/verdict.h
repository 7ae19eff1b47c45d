#pragma once

#include "engine/probe_result.h"

#include <optional>
#include <string>

namespace qova {

// What one poll says of the site. Offline: the probe failed, but so did this
// machine's own network, so the site is not to blame.
enum class Verdict { Good, Slow, Unexpected, Unreachable, Offline };

// "good", "slow", "unexpected", "unreachable", "offline".
const char* VerdictName(Verdict verdict);
std::optional<Verdict> VerdictFromName(const std::string& name);

// The verdict of a probe's result: unreachable when it failed, unexpected for
// any status but "200", slow for a 200 above the threshold, else good.
Verdict VerdictOf(const ProbeResult& result, int slowThresholdMs);

} // namespace qova
