#include "engine/probe_trust.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <string>

namespace qova {
namespace {

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

struct SharedStore {
    std::mutex lock;
    std::unique_ptr<X509_STORE, StoreFree> store;
    std::string loadedFor; // the variables the store was loaded with
};

SharedStore& Shared() {
    // Destroyed at exit, before OpenSSL's own clean-up that was registered earlier.
    static SharedStore shared;
    return shared;
}

std::string Variables() {
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* dir = std::getenv("SSL_CERT_DIR");
    return std::string(file ? file : "") + '\n' + (dir ? dir : "");
}

// The store as it is meant to be now; the caller holds the lock.
X509_STORE* Current(SharedStore& shared) {
    std::string wanted = Variables();
    if (!shared.store || shared.loadedFor != wanted) {
        std::unique_ptr<X509_STORE, StoreFree> fresh(X509_STORE_new());
        // OpenSSL's default paths are the system's store, and SSL_CERT_FILE and
        // SSL_CERT_DIR in their place when they are set.
        if (fresh) {
            X509_STORE_set_default_paths(fresh.get());
        }
        shared.store = std::move(fresh);
        shared.loadedFor = wanted;
    }
    return shared.store.get();
}

} // namespace

void WarmTrustedAuthorities() {
    SharedStore& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);
    Current(shared);
}

void UseTrustedAuthorities(void* sslContext) {
    SharedStore& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);
    if (X509_STORE* store = Current(shared)) {
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    }
}

} // namespace qova
