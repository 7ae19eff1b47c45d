/*
 * Decides whether a failed probe is this machine's own fault. OfflineCause first reads both kernel
 * routing tables through a RouteSource and parses them with HasIpv4DefaultRoute and
 * HasIpv6DefaultRoute, skipping this check for sites that IsLocalSiteAddress places on the local
 * network. It then probes the reference address with short limits.
 */
#include "engine/network_check.h"

#include "app/text.h"
#include "engine/probe.h"
#include "engine/probe_address.h"

#include <arpa/inet.h>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace qova {
namespace {

constexpr unsigned long kRouteUp = 0x0001;     // RTF_UP
constexpr unsigned long kRouteReject = 0x0200; // RTF_REJECT

// Reads the whole file as text, or gives nothing when it cannot be opened.
std::optional<std::string> ReadWhole(const char* path) {
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Parses a hexadecimal field. Text that is not a number gives 0, so a garbled flags field counts
// as a route that is not up.
unsigned long Hex(const std::string& field) {
    try {
        return std::stoul(field, nullptr, 16);
    } catch (...) {
        return 0;
    }
}

// Takes its own copy and folds ASCII letters only; `lower` must already be lower case.
bool LowerEquals(std::string text, const std::string& lower) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text == lower;
}

// The suffix must be lower case; ".localhost" matches "a.LOCALHOST".
bool EndsWithNoCase(const std::string& text, const std::string& lowerSuffix) {
    return text.size() >= lowerSuffix.size() &&
           LowerEquals(text.substr(text.size() - lowerSuffix.size()), lowerSuffix);
}

} // namespace

std::optional<std::string> ProcRouteSource::Ipv4Routes() {
    return ReadWhole("/proc/net/route");
}

std::optional<std::string> ProcRouteSource::Ipv6Routes() {
    return ReadWhole("/proc/net/ipv6_route");
}

// A route counts when its destination and mask are both zero, it is up and not a reject route, and
// it is not on "lo". Lines with fewer than eight fields are skipped.
bool HasIpv4DefaultRoute(const std::string& table) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCnt, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refCnt >> use >> metric >>
              mask)) {
            continue;
        }
        if (iface != "lo" && destination == "00000000" && mask == "00000000" &&
            (Hex(flags) & kRouteUp) && !(Hex(flags) & kRouteReject)) {
            return true;
        }
    }
    return false;
}

// The IPv6 table has no heading line. A default route has the all-zero 32-digit destination with
// prefix length "00", under the same flag and loopback rules.
bool HasIpv6DefaultRoute(const std::string& table) {
    // destination prefix source prefix next-hop metric refcnt use flags iface
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refCnt, use, flags,
            iface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >>
              refCnt >> use >> flags >> iface)) {
            continue;
        }
        // The kernel keeps an unreachable default on "lo" in every namespace.
        if (iface != "lo" && destination == std::string(32, '0') && prefix == "00" &&
            (Hex(flags) & kRouteUp) && !(Hex(flags) & kRouteReject)) {
            return true;
        }
    }
    return false;
}

// An address whose host SplitAddress cannot find is not local.
bool IsLocalSiteAddress(const std::string& address) {
    const std::string host = SplitAddress(address).host;
    if (host.empty()) {
        return false;
    }
    if (LowerEquals(host, "localhost") || EndsWithNoCase(host, ".localhost")) {
        return true;
    }
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        const std::uint32_t a = ntohl(v4.s_addr);
        auto in = [a](std::uint32_t net, int bits) {
            return (a >> (32 - bits)) == (net >> (32 - bits));
        };
        return in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) ||
               in(0xA9FE0000, 16);
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        const unsigned char* b = v6.s6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6)) {
            return true;
        }
        // Clearing the lowest bit lets both 0xFC and 0xFD through.
        if ((b[0] & 0xFE) == 0xFC) { // unique local fc00::/7
            return true;
        }
        // An IPv4-mapped address is judged by its last four bytes, passed back through this
        // function as dotted text.
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, b + 12, text, sizeof text);
            return IsLocalSiteAddress(text);
        }
    }
    return false;
}

std::optional<std::string> NetworkCheck::OfflineCause(const std::string& address,
                                                      const std::string& referenceUrl,
                                                      const net::CancelSignal* cancel) {
    if (routes_ && !IsLocalSiteAddress(address)) {
        std::optional<std::string> v4 = routes_->Ipv4Routes();
        std::optional<std::string> v6 = routes_->Ipv6Routes();
        // A table that cannot be read says nothing: better an alert too many
        // than a real outage hidden.
        bool known = v4 || v6;
        bool route = (v4 && HasIpv4DefaultRoute(*v4)) || (v6 && HasIpv6DefaultRoute(*v6));
        // If the IPv4 table cannot be read and the IPv6 table is read without a default route, the
        // result is "no default route". If both tables cannot be read, this check gives nothing.
        if (known && !route) {
            return "no default route";
        }
    }
    if (!referenceUrl.empty()) {
        // The reference probe runs with the short connect and total limits and with the caller's
        // cancel signal.
        ProbeOptions options;
        options.connectLimit = kReferenceConnectLimit;
        options.totalLimit = kReferenceTotalLimit;
        options.cancel = cancel;
        if (probe_.Probe(referenceUrl, options).Failed()) {
            return "reference " + ShownAddress(referenceUrl) + " failed too";
        }
    }
    // Nothing here means the failure is put down to the site itself.
    return std::nullopt;
}

} // namespace qova
