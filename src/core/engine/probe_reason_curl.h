#pragma once

#include "engine/probe_result.h"

#include <string_view>

namespace qova {

// What a finished transfer means for the probe.
struct TransferOutcome {
    bool answered = false; // the answer counts: a load time is measured
    ProbeReason reason = ProbeReason::None;
    bool notHttp = false; // answered, but not as HTTP: the status stays empty
};

// What the transfer left behind, in the library's terms.
struct TransferFacts {
    int curlCode = 0;      // CURLcode
    long verifyResult = 0; // X509 verify code of the certificate check
    long osErrno = 0;      // errno of the last failed socket call
    bool nameResolved = false;
    bool connected = false;
    bool statusLineSeen = false;
    std::string_view errorText; // the library's message for the failure
};

// Turns the facts of a finished transfer into an outcome. An answer that ended
// at the close counts even when it was shorter than it announced; one still
// running at the time limit does not.
TransferOutcome OutcomeOfTransfer(const TransferFacts& facts);

} // namespace qova
