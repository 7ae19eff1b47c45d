#pragma once

#include "support/scripted_server.h"

#include <string>
#include <vector>

namespace qova::test {

// A throwaway certificate authority made at test time, and a server
// certificate it signed. Point SSL_CERT_FILE at CaFile() to trust it.
class TestCa {
  public:
    // Writes ca.pem, server.pem and server.key into `folder`. The server
    // certificate names `names`: "IP:127.0.0.1", "DNS:localhost", ...
    // `serverDays` is how long the server certificate stays valid from now;
    // a negative count makes one that has expired.
    TestCa(const std::string& folder,
           std::vector<std::string> names = {"IP:127.0.0.1", "IP:::1", "DNS:localhost"},
           int serverDays = 7);
    const std::string& CaFile() const { return caFile_; }
    TlsIdentity ServerIdentity() const { return {certFile_, keyFile_}; }

  private:
    std::string caFile_;
    std::string certFile_;
    std::string keyFile_;
};

} // namespace qova::test
