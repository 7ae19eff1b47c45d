#pragma once

#include "engine/probe_result.h"

#include <string>

namespace qova {

// What an alert mail adds after its first line: the reason, the phases as
// counted from the start of the probe, and the address that answered.
std::string FailureDetails(const ProbeResult& result);

// One line for the window: the time of each step, e.g. "DNS 2 ms · connect 1 ms ·
// TLS 12 ms · first byte 40 ms · total 55 ms", or the reason of a failed probe.
std::string PhasesLine(const ProbeResult& result);

// The window's line for the last poll: PhasesLine, and for https the days its
// certificate has left ("... · certificate 23 days left").
std::string PollDetailsLine(const ProbeResult& result);

// A number of milliseconds with up to three decimals and no trailing zeros.
std::string MsText(double ms);

} // namespace qova
