/*
 * Sets up and reads back one HTTP or HTTPS probe made with libcurl. The constructor parses the
 * address into a URL and configures one easy handle for a single fresh HTTP/1.0 GET. Header and
 * body callbacks count the bytes received and keep the last status line; for TLS they also read
 * the peer certificate's end date when the first status line arrives. A driving loop runs the
 * handle, then Finish reads the phase timings, peer address and error facts from the handle and
 * turns them into a ProbeResult through OutcomeOfTransfer. Cancel builds the same result but marks
 * it as cancelled.
 */
#include "engine/probe_transfer.h"

#include "net/http_library.h"

#include "engine/probe_reason_curl.h"
#include "engine/probe_trust.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <ctime>
#include <curl/curl.h>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace qova {
namespace {

constexpr long kReceiveBuffer = 100 * 1024;

// The header keeps the handle and lists as void* so that it needs no curl header; these casts
// restore their real types.
CURL* Easy(void* handle) {
    return static_cast<CURL*>(handle);
}

curl_slist* List(void* list) {
    return static_cast<curl_slist*>(list);
}

// The library calls this while it builds the TLS context for a handshake; returning CURLE_OK lets
// the handshake go on with the shared store installed.
CURLcode InstallTrust(CURL*, void* sslContext, void*) {
    UseTrustedAuthorities(sslContext);
    return CURLE_OK;
}

// The library reports these times in microseconds; if the query fails, `us` stays 0 and the phase
// reads as 0 ms.
double Ms(CURL* easy, CURLINFO info) {
    curl_off_t us = 0;
    curl_easy_getinfo(easy, info, &us);
    return static_cast<double>(us) / 1000.0;
}

// An unknown version gives an empty text, as does a transfer with no status line (see Finish).
std::string HttpVersionText(long version) {
    switch (version) {
    case CURL_HTTP_VERSION_1_0:
        return "1.0";
    case CURL_HTTP_VERSION_1_1:
        return "1.1";
    case CURL_HTTP_VERSION_2_0:
        return "2";
    case CURL_HTTP_VERSION_3:
        return "3";
    default:
        return "";
    }
}

} // namespace

// Each early return leaves easy_ null, so Ready() is false and Finish reports BadAddress.
ProbeTransfer::ProbeTransfer(const std::string& address, const ProbeOptions& options) {
    net::EnsureHttpLibrary();
    const ProbeTarget target = SplitAddress(address);
    const std::optional<std::string> url = ProbeUrl(target);
    if (!url) {
        return;
    }
    CURL* easy = curl_easy_init();
    if (!easy) {
        return;
    }
    easy_ = easy;
    tls_ = target.tls;
    // An in6_addr is large enough for either family; only whether the host parses as an address
    // matters, not its value.
    in6_addr numeric{};
    if (::inet_pton(AF_INET, target.host.c_str(), &numeric) == 1 ||
        ::inet_pton(AF_INET6, target.host.c_str(), &numeric) == 1) {
        literalAddress_ = target.host;
    }

    curl_easy_setopt(easy, CURLOPT_URL, url->c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A new connection per probe, never reused, so that every poll measures name lookup, connect
    // and TLS again instead of riding on an open socket.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // Keeps the library's timeouts from using signals, which would not be reliable while other
    // threads run.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // An answer that is not HTTP is measured with an empty status, not refused.
    curl_easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "QOVA/1.7");
    curl_slist* headers = curl_slist_append(nullptr, "Accept:"); // removes the library's own
    headers = curl_slist_append(headers, "Connection: close");
    // The library reads this list during the transfer, so it is kept until the destructor frees
    // it.
    headers_ = headers;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (target.hasCredentials) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(easy, CURLOPT_USERNAME, target.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, target.password.c_str());
    }

    // A zero timeout means no limit to the library, so both limits are at least 1 ms, and connect
    // is capped at the total: total 10000 with connect 30000 gives 10000.
    const long total = static_cast<long>(std::max<long long>(options.totalLimit.count(), 1));
    const long connect = static_cast<long>(
        std::clamp<long long>(options.connectLimit.count(), 1, options.totalLimit.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect);

    // Each entry pins a host and port to an address, skipping DNS for it; with no entries, no list
    // is set.
    curl_slist* names = nullptr;
    for (const std::string& entry : options.fixedNames) {
        names = curl_slist_append(names, entry.c_str());
    }
    fixedNames_ = names;
    if (names) {
        curl_easy_setopt(easy, CURLOPT_RESOLVE, names);
    }

    // The library writes up to CURL_ERROR_SIZE bytes here, so errorText_ must be at least that
    // large.
    static_assert(CURL_ERROR_SIZE <= sizeof(errorText_));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_.data());
    // Both callbacks get `this`, so the object must stay at one address while the transfer runs;
    // copying is deleted for that reason.
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ProbeTransfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ProbeTransfer::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

    if (tls_) {
        // The trusted authorities come from the process's shared store, loaded
        // here, before the transfer's clock starts, rather than by the library
        // inside the handshake of every probe.
        WarmTrustedAuthorities();
        // Clearing the file, the directory and the cache stops the library from loading its own
        // bundle; InstallTrust supplies the authorities. VERIFYHOST 2 also requires the
        // certificate to match the host name.
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &InstallTrust);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    }
}

// The easy handle is cleaned up first, because it still refers to both lists.
ProbeTransfer::~ProbeTransfer() {
    if (easy_) {
        curl_easy_cleanup(Easy(easy_));
    }
    curl_slist_free_all(List(headers_));
    curl_slist_free_all(List(fixedNames_));
}

// Header bytes count toward bytes_ along with the body.
size_t ProbeTransfer::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<ProbeTransfer*>(self);
    const size_t length = size * count;
    transfer.bytes_ += static_cast<std::int64_t>(length);
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A later status line (after a 100 Continue) replaces an earlier one.
        transfer.status_ = TakeStatusCode(line);
        if (!transfer.statusLineSeen_ && transfer.tls_) {
            transfer.ReadCertificate();
        }
        transfer.statusLineSeen_ = true;
    }
    // Returning any other count would make the library abort the transfer.
    return length;
}

size_t ProbeTransfer::OnBody(char*, size_t size, size_t count, void* self) {
    // Only the status line is ever looked at: the body is counted and dropped.
    static_cast<ProbeTransfer*>(self)->bytes_ += static_cast<std::int64_t>(size * count);
    return size * count;
}

void ProbeTransfer::ReadCertificate() {
    // The TLS session is only reachable while the transfer runs: read the
    // leaf's end date at the first status line.
    curl_tlssessioninfo* session = nullptr;
    // The certificate can only be read through OpenSSL's SSL object, so any other TLS backend
    // leaves certificate_ empty.
    if (curl_easy_getinfo(Easy(easy_), CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
        session->backend != CURLSSLBACKEND_OPENSSL || !session->internals) {
        return;
    }
    const X509* leaf = SSL_get0_peer_certificate(static_cast<SSL*>(session->internals));
    if (!leaf) {
        return;
    }
    std::tm end{};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(leaf), &end) != 1) {
        return;
    }
    CertificateInfo info;
    info.notAfter = static_cast<std::int64_t>(timegm(&end));
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // Rounded down: 1.5 days left gives 1, and an end date half a day past gives -1.
    info.daysLeft =
        static_cast<int>(std::floor(static_cast<double>(info.notAfter - now) / 86400.0));
    certificate_ = info;
}

// Reads everything from the handle after the transfer ends, whether it succeeded or failed, and
// lets OutcomeOfTransfer decide whether the site answered.
ProbeResult ProbeTransfer::Finish(int curlCode) {
    ProbeResult result;
    if (!easy_) {
        result.reason = ProbeReason::BadAddress;
        return result;
    }
    CURL* easy = Easy(easy_);
    // Each time counts from the start of the transfer, so the phases add up: connectMs includes
    // namelookupMs.
    result.phases.namelookupMs = Ms(easy, CURLINFO_NAMELOOKUP_TIME_T);
    result.phases.connectMs = Ms(easy, CURLINFO_CONNECT_TIME_T);
    result.phases.appconnectMs = Ms(easy, CURLINFO_APPCONNECT_TIME_T);
    result.phases.starttransferMs = Ms(easy, CURLINFO_STARTTRANSFER_TIME_T);
    result.phases.totalMs = Ms(easy, CURLINFO_TOTAL_TIME_T);
    char* ip = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip && *ip) {
        result.remoteIp = ip;
    } else {
        // The library names the peer only once connected; an address typed as
        // digits is the peer that refused or stayed silent.
        result.remoteIp = literalAddress_;
    }
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    result.httpVersion = statusLineSeen_ ? HttpVersionText(version) : "";
    result.bytes = bytes_;
    result.certificate = certificate_;

    TransferFacts facts;
    facts.curlCode = curlCode;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &facts.verifyResult);
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &facts.osErrno);
    const std::string_view said(errorText_.data());
    // A name counts as resolved only if the lookup took measurable time and the library did not
    // report a resolve timeout.
    facts.nameResolved = result.phases.namelookupMs > 0 && !said.starts_with("Resolving timed out");
    facts.connected = result.phases.connectMs > 0;
    facts.statusLineSeen = statusLineSeen_;
    facts.errorText = said;
    const TransferOutcome outcome = OutcomeOfTransfer(facts);
    // The detail is the library's own error text, or the generic text for the code when that
    // buffer is empty.
    if (!outcome.answered) {
        result.reason = outcome.reason;
        result.reasonDetail =
            said.empty() ? curl_easy_strerror(static_cast<CURLcode>(curlCode)) : std::string(said);
        return result;
    }
    result.status = outcome.notHttp ? "" : status_;
    // Connect to the end of the answer, name lookup excluded, in whole milliseconds.
    result.loadTime = std::max(0.0, std::round(result.phases.totalMs - result.phases.namelookupMs));
    return result;
}

// Keeps the phases and peer address up to the moment of cancelling, but reports no status and no
// load time.
ProbeResult ProbeTransfer::Cancel() {
    ProbeResult result = Finish(CURLE_ABORTED_BY_CALLBACK);
    result.reason = ProbeReason::Cancelled;
    result.loadTime = kNoLoadTime;
    result.status.clear();
    return result;
}

} // namespace qova
