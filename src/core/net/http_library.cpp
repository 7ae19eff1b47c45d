/*
 * Runs libcurl's process-wide setup at most once, even when several threads ask first at the same
 * time.
 */
#include "net/http_library.h"

#include <curl/curl.h>
#include <mutex>

namespace qova::net {

void EnsureHttpLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace qova::net
