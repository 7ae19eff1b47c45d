#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace qova {

class SiteProbe;
namespace net {
class CancelSignal;
}

// The kernel's routing tables as text, behind an interface so that tests can
// take the machine off the network without touching it.
class RouteSource {
  public:
    virtual ~RouteSource() = default;
    // The contents of /proc/net/route and /proc/net/ipv6_route; nothing when unreadable.
    virtual std::optional<std::string> Ipv4Routes() = 0;
    virtual std::optional<std::string> Ipv6Routes() = 0;
};

class ProcRouteSource final : public RouteSource {
  public:
    std::optional<std::string> Ipv4Routes() override;
    std::optional<std::string> Ipv6Routes() override;
};

// Whether a routing table in the kernel's text form holds a usable default
// route: one that is up, not a reject route, and not on the loopback.
bool HasIpv4DefaultRoute(const std::string& table);
bool HasIpv6DefaultRoute(const std::string& table);

// Whether the address's host is on this machine or its local network
// (localhost, 127/8, ::1, the private and link-local ranges). Such a site is
// reached without a default route.
bool IsLocalSiteAddress(const std::string& address);

// Tells a site that is down from this machine's own network being down, so
// that a laptop without its Wi-Fi does not report every site it watches.
class NetworkCheck {
  public:
    // The reference address gets a short probe of its own.
    static constexpr std::chrono::milliseconds kReferenceConnectLimit{5000};
    static constexpr std::chrono::milliseconds kReferenceTotalLimit{10000};

    // Without routes, the route check is left out (tests, and hosts whose
    // tables cannot be read).
    NetworkCheck(SiteProbe& probe, RouteSource* routes) : probe_(probe), routes_(routes) {}

    // Why the failed probe of `address` is this machine's fault, or nothing:
    // "no default route" when neither IPv4 nor IPv6 has one (not asked for a
    // local site), else "reference <url> failed too" when the reference
    // address is set and cannot be reached either.
    std::optional<std::string> OfflineCause(const std::string& address,
                                            const std::string& referenceUrl,
                                            const net::CancelSignal* cancel);

  private:
    SiteProbe& probe_;
    RouteSource* routes_;
};

} // namespace qova
