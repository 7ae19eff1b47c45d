#pragma once

#include "engine/probe.h"
#include "engine/probe_result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qova {

// One probe as a transfer of the HTTP library: it builds and owns one easy
// handle, configured for an address and its options (a fresh connection,
// HTTP/1.0 GET with Host, User-Agent and Connection: close and nothing else,
// no redirects followed, the answer counted and dropped), and turns the
// finished handle into a ProbeResult. It does not drive the transfer: a loop
// (one per probe today, one for many sites later) adds Handle() to a multi
// handle, waits, and calls Finish() with the result code the multi reported.
class ProbeTransfer {
  public:
    ProbeTransfer(const std::string& address, const ProbeOptions& options);
    ~ProbeTransfer();
    ProbeTransfer(const ProbeTransfer&) = delete;
    ProbeTransfer& operator=(const ProbeTransfer&) = delete;

    // False when the address does not make a URL: then there is nothing to
    // drive and Finish gives the reason bad-address.
    bool Ready() const { return easy_ != nullptr; }
    // The CURL* easy handle.
    void* Handle() const { return easy_; }

    // The result of the transfer once it ended with `curlCode` (a CURLcode).
    ProbeResult Finish(int curlCode);
    // The result of a transfer its loop ended because the user asked it to.
    ProbeResult Cancel();

  private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    void ReadCertificate();

    void* easy_ = nullptr;
    void* headers_ = nullptr;    // curl_slist*
    void* fixedNames_ = nullptr; // curl_slist*
    bool tls_ = false;
    std::string literalAddress_; // the host when it is an IP address
    bool statusLineSeen_ = false;
    std::string status_;
    std::int64_t bytes_ = 0;
    std::optional<CertificateInfo> certificate_;
    std::array<char, 256> errorText_{}; // the library's words for a failure (CURL_ERROR_SIZE)
};

} // namespace qova
