/*
 * Turns a probe's numbers into text. MsText writes milliseconds, and FailureDetails gives the
 * reason, the phases and the remote address on three lines. PhasesLine shows the time of each
 * step, measured from the end of the one before, and PollDetailsLine adds the certificate's days
 * left.
 */
#include "engine/probe_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qova {
namespace {

// A step's own time: from the end of the step before it.
long long StepMs(double end, double start) {
    // Phases are counted from the start, so a step is the difference, held at 0 and rounded:
    // namelookup 12.4 and connect 30.6 give a connect step of 18.
    return std::llround(std::max(0.0, end - start));
}

} // namespace

std::string MsText(double ms) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", ms);
    std::string shown = text;
    // Example: 12.500 becomes "12.5", 40.000 becomes "40" and -99.000 becomes "-99"; %.3f writes a
    // dot for finite values, so the zeros stop there.
    while (shown.back() == '0') {
        shown.pop_back();
    }
    if (shown.back() == '.') {
        shown.pop_back();
    }
    return shown;
}

std::string FailureDetails(const ProbeResult& result) {
    const ProbePhases& p = result.phases;
    std::string details = "Reason: " + std::string(ReasonText(result.reason)) + " (" +
                          ReasonCode(result.reason) + ")\n";
    details += "Phases (ms from the start): namelookup " + MsText(p.namelookupMs) + ", connect " +
               MsText(p.connectMs) + ", appconnect " + MsText(p.appconnectMs) + ", starttransfer " +
               MsText(p.starttransferMs) + ", total " + MsText(p.totalMs) + "\n";
    details += "Remote IP: " + (result.remoteIp.empty() ? std::string("none") : result.remoteIp);
    return details;
}

std::string PhasesLine(const ProbeResult& result) {
    if (result.Failed()) {
        return ReasonText(result.reason);
    }
    const ProbePhases& p = result.phases;
    const char* dot = " \u00b7 ";
    std::string line = "DNS " + std::to_string(StepMs(p.namelookupMs, 0)) + " ms" + dot +
                       "connect " + std::to_string(StepMs(p.connectMs, p.namelookupMs)) + " ms";
    double handshakeEnd = p.connectMs;
    // Plain http leaves appconnect at 0, so the TLS step is left out and first byte counts from
    // the connect.
    if (p.appconnectMs > 0) {
        line +=
            dot + std::string("TLS ") + std::to_string(StepMs(p.appconnectMs, p.connectMs)) + " ms";
        handshakeEnd = p.appconnectMs;
    }
    line += dot + std::string("first byte ") +
            std::to_string(StepMs(p.starttransferMs, handshakeEnd)) + " ms" + dot + "total " +
            std::to_string(std::llround(p.totalMs)) + " ms";
    return line;
}

} // namespace qova

namespace qova {

std::string PollDetailsLine(const ProbeResult& result) {
    std::string line = PhasesLine(result);
    // The certificate part is added whenever a certificate is known, even after a failure's reason
    // text.
    if (result.certificate) {
        line +=
            " \u00b7 certificate " + std::to_string(result.certificate->daysLeft) + " days left";
    }
    return line;
}

} // namespace qova
