#include "engine/probe_reason_curl.h"

#include <cerrno>
#include <curl/curl.h>
#include <openssl/x509_vfy.h>

namespace qova {
namespace {

ProbeReason CertificateReason(long verifyResult, std::string_view errorText) {
    // The library checks the name itself after a trusted chain, and says so
    // only in its message ("... subject name ... does not match" and the like).
    if (errorText.find("subject name") != std::string_view::npos) {
        return ProbeReason::CertName;
    }
    switch (verifyResult) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return ProbeReason::CertName;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return ProbeReason::CertExpired;
    default:
        return ProbeReason::CertUntrusted;
    }
}

ProbeReason ConnectReason(long osErrno) {
    switch (osErrno) {
    case ECONNREFUSED:
        return ProbeReason::Refused;
    case ETIMEDOUT:
        return ProbeReason::ConnectTimeout;
    case ECONNRESET:
        return ProbeReason::Reset;
    default:
        return ProbeReason::Network; // no route, network down, address not available
    }
}

} // namespace

TransferOutcome OutcomeOfTransfer(const TransferFacts& facts) {
    const bool statusLineSeen = facts.statusLineSeen;
    switch (static_cast<CURLcode>(facts.curlCode)) {
    case CURLE_OK:
    case CURLE_PARTIAL_FILE: // closed before its announced length: the close ends it
    case CURLE_GOT_NOTHING:  // an empty answer: measured, with no status
        return {true, ProbeReason::None};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
        // Once connected, this is an answer the library would not read as
        // HTTP: measured, with no status, like any answer that is not HTTP.
        if (facts.connected) {
            return {true, ProbeReason::None, true};
        }
        return {false, ProbeReason::BadAddress};
    case CURLE_URL_MALFORMAT:
        return {false, ProbeReason::BadAddress};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {false, ProbeReason::Dns};
    case CURLE_PEER_FAILED_VERIFICATION:
        return {false, CertificateReason(facts.verifyResult, facts.errorText)};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return {false, ProbeReason::Tls};
    case CURLE_SSL_CACERT_BADFILE:
        return {false, ProbeReason::CertUntrusted};
    case CURLE_ABORTED_BY_CALLBACK:
        return {false, ProbeReason::Cancelled};
    case CURLE_COULDNT_CONNECT:
        return {false, ConnectReason(facts.osErrno)};
    case CURLE_OPERATION_TIMEDOUT:
        if (!facts.nameResolved) {
            return {false, ProbeReason::DnsTimeout};
        }
        if (!facts.connected) {
            return {false, ProbeReason::ConnectTimeout};
        }
        return {false, statusLineSeen ? ProbeReason::Incomplete : ProbeReason::NoAnswer};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return {false, statusLineSeen ? ProbeReason::Incomplete : ProbeReason::Reset};
    default:
        return {false, statusLineSeen ? ProbeReason::Incomplete : ProbeReason::NoAnswer};
    }
}

} // namespace qova
