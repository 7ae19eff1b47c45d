#pragma once

namespace qova {

// The certificate authorities an https probe trusts: the system's store, or
// SSL_CERT_FILE and SSL_CERT_DIR when set. Loading the system's store takes
// tens of milliseconds, so it is loaded once per process (again only when
// those variables change) and shared by every probe, outside any measurement.

// Loads the store now unless it is loaded already. Thread-safe.
void WarmTrustedAuthorities();

// Puts the shared store into an OpenSSL SSL_CTX (given as void* so that this
// header needs no OpenSSL). Thread-safe.
void UseTrustedAuthorities(void* sslContext);

} // namespace qova
