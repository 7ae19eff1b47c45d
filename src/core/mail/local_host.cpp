/*
 * Works out this machine's name once per process and the name to give in HELO/EHLO. LocalHostName
 * runs LookUpLocalHostName under call_once: it cleans the result of gethostname and, when that has
 * no dot, asks the resolver for the canonical name on a detached thread, waiting at most
 * kLookupLimit. HeloName falls back to an address literal of the connection's local end when the
 * name has no dot.
 */
#include "mail/local_host.h"

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <thread>
#include <unistd.h>

namespace qova {
namespace {

// How long the first caller waits for the canonical name before settling for the short name.
constexpr auto kLookupLimit = std::chrono::seconds(2);

std::string CanonicalName(const std::string& shortName) {
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    std::string name;
    // Empty when getaddrinfo fails or gives no canonical name; the result list is freed only when
    // one was returned.
    if (getaddrinfo(shortName.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
        if (found->ai_canonname != nullptr) {
            name = found->ai_canonname;
        }
        freeaddrinfo(found);
    }
    return name;
}

std::string LookUpLocalHostName() {
    char buffer[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating NUL even when the name is
    // truncated.
    if (gethostname(buffer, sizeof buffer - 1) != 0) {
        return "localhost";
    }
    std::string shortName = CleanHostName(buffer);
    if (shortName.empty()) {
        return "localhost";
    }
    // A dotted name is taken as already fully qualified, so no lookup is made.
    if (shortName.find('.') != std::string::npos) {
        return shortName;
    }
    // getaddrinfo cannot be given a time limit, so it runs on a thread of its
    // own that is left behind if the resolver hangs.
    auto result = std::make_shared<std::promise<std::string>>();
    std::future<std::string> canonical = result->get_future();
    std::thread([result, shortName] { result->set_value(CanonicalName(shortName)); }).detach();
    if (canonical.wait_for(kLookupLimit) == std::future_status::ready) {
        std::string full = CleanHostName(canonical.get());
        // The canonical name is used only when it carries a dot; otherwise the short name stands.
        if (full.find('.') != std::string::npos) {
            return full;
        }
    }
    return shortName;
}

} // namespace

// Keeps ASCII letters, digits, '.' and '-': "my_host.local\n" becomes "myhost.local".
std::string CleanHostName(const std::string& name) {
    std::string clean;
    for (char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-') {
            clean += c;
        }
    }
    return clean;
}

std::string HeloName(const std::string& hostName, const net::SocketAddress* local) {
    if (hostName.find('.') != std::string::npos || local == nullptr) {
        return hostName;
    }
    // Built by appending: GCC 12 misreads a literal + string as an overlap (-Wrestrict).
    auto literal = [](const char* prefix, const char* address) {
        std::string name(prefix);
        name += address;
        name += ']';
        return name;
    };
    char text[INET6_ADDRSTRLEN] = {};
    if (local->storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&local->storage);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) {
            return literal("[", text);
        }
    } else if (local->storage.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&local->storage);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) &&
            ::inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text)) {
            return literal("[", text);
        }
        if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) {
            return literal("[IPv6:", text);
        }
    }
    // An unknown address family or a failed inet_ntop leaves the host name as given.
    return hostName;
}

const std::string& LocalHostName() {
    static std::once_flag once;
    static std::string name;
    // Concurrent first callers wait for the single lookup; later calls return the cached string.
    std::call_once(once, [] { name = LookUpLocalHostName(); });
    return name;
}

} // namespace qova
