#pragma once

#include "engine/monitor_record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qova {

// Why a probe failed, as a stable code for logs, mail, history and metrics.
enum class ProbeReason {
    None,           // the probe got an answer
    BadAddress,     // the address cannot be made into a URL
    Dns,            // name not found or lookup failed
    DnsTimeout,     // no answer from the resolver in time
    Refused,        // the port is closed
    ConnectTimeout, // no connection in time
    Network,        // no route to the host
    Tls,            // handshake failed
    CertUntrusted,  // certificate not signed by a trusted authority
    CertExpired,    // certificate past its end (or not yet valid)
    CertName,       // certificate for another host
    Reset,          // connection reset by the peer
    NoAnswer,       // no status line before the time limit
    Incomplete,     // status line, but the answer did not end in time
    Cancelled,      // ended by the user (Exit, Ctrl-C)
};

// "bad-address", "dns", ... ; "" for None.
const char* ReasonCode(ProbeReason reason);
// A short text for people: "connection refused", "name not found", ... ; "" for None.
const char* ReasonText(ProbeReason reason);
// The reason of a code as ReasonCode writes it; None for an unknown code.
ProbeReason ReasonFromCode(const std::string& code);

// Where the time of one probe went, each counted from the start of the probe in
// milliseconds (with microsecond precision), as curl's -w variables count them.
struct ProbePhases {
    double namelookupMs = 0.0;
    double connectMs = 0.0;
    double appconnectMs = 0.0; // 0 for plain http
    double starttransferMs = 0.0;
    double totalMs = 0.0;
};

// The leaf certificate of an https site.
struct CertificateInfo {
    std::int64_t notAfter = 0; // Unix time (UTC seconds)
    int daysLeft = 0;          // whole days from the probe to notAfter, negative once expired
};

// Everything one probe learnt. loadTime keeps its meaning: connect to close in
// whole milliseconds (name lookup excluded), or kNoLoadTime when the probe failed.
struct ProbeResult {
    double loadTime = kNoLoadTime;
    std::string status; // status code text, "" when the answer had none
    ProbeReason reason = ProbeReason::None;
    std::string reasonDetail; // the library's own words, for -v and the logs of a developer
    ProbePhases phases;
    std::string remoteIp;
    std::string httpVersion; // "1.0", "1.1", "2"; "" when no answer
    std::int64_t bytes = 0;  // bytes of the answer received (headers and body)
    std::optional<CertificateInfo> certificate;

    bool Failed() const { return loadTime < 0; }
};

} // namespace qova
