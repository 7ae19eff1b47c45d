/*
 * Maps each probe reason to its stable code and to its text for people through one table, searched
 * from the start in both directions.
 */
#include "engine/probe_result.h"

#include <array>
#include <utility>

namespace qova {
namespace {

struct ReasonNames {
    ProbeReason reason;
    const char* code;
    const char* text;
};

// One entry per ProbeReason value; a reason with no entry here gets None's empty code and text
// from NamesOf.
constexpr std::array<ReasonNames, 15> kReasons = {{
    {ProbeReason::None, "", ""},
    {ProbeReason::BadAddress, "bad-address", "bad address"},
    {ProbeReason::Dns, "dns", "name not found"},
    {ProbeReason::DnsTimeout, "dns-timeout", "name lookup timed out"},
    {ProbeReason::Refused, "refused", "connection refused"},
    {ProbeReason::ConnectTimeout, "connect-timeout", "connection timed out"},
    {ProbeReason::Network, "network", "no route to host"},
    {ProbeReason::Tls, "tls", "TLS handshake failed"},
    {ProbeReason::CertUntrusted, "cert-untrusted", "certificate not trusted"},
    {ProbeReason::CertExpired, "cert-expired", "certificate expired"},
    {ProbeReason::CertName, "cert-name", "certificate for another name"},
    {ProbeReason::Reset, "reset", "connection reset"},
    {ProbeReason::NoAnswer, "no-answer", "no answer"},
    {ProbeReason::Incomplete, "incomplete", "answer incomplete"},
    {ProbeReason::Cancelled, "cancelled", "cancelled"},
}};

const ReasonNames& NamesOf(ProbeReason reason) {
    for (const ReasonNames& names : kReasons) {
        if (names.reason == reason) {
            return names;
        }
    }
    // The fallback for a reason missing from the table: the empty code and text of None.
    return kReasons[0];
}

} // namespace

const char* ReasonCode(ProbeReason reason) {
    return NamesOf(reason).code;
}

const char* ReasonText(ProbeReason reason) {
    return NamesOf(reason).text;
}

// Both the empty code and any unknown code give None, so ReasonFromCode(ReasonCode(r)) returns r
// for every reason in the table.
ProbeReason ReasonFromCode(const std::string& code) {
    for (const ReasonNames& names : kReasons) {
        if (code == names.code) {
            return names.reason;
        }
    }
    return ProbeReason::None;
}

} // namespace qova
