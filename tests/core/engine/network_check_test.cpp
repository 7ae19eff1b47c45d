#include "engine/network_check.h"

#include <gtest/gtest.h>

namespace qova {
namespace {

constexpr const char* kV4Heading =
    "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n";
// The kernel's unreachable default on lo, present in every namespace.
constexpr const char* kV6LoopbackReject = "00000000000000000000000000000000 00 "
                                          "00000000000000000000000000000000 00 "
                                          "00000000000000000000000000000000 ffffffff 00000001 "
                                          "00000000 00200200       lo\n";

TEST(NetworkCheck, DefaultRoutesAreFoundOnlyWhereTheyWork) {
    struct Case {
        const char* name;
        std::string table;
        bool v6;
        bool route;
    };
    const Case cases[] = {
        {"IPv4 default via a gateway",
         std::string(kV4Heading) + "eth0\t00000000\t0102000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
         false, true},
        {"IPv4 local network only",
         std::string(kV4Heading) + "eth0\t0002000A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         false, false},
        {"IPv4 default that is down",
         std::string(kV4Heading) + "eth0\t00000000\t0102000A\t0002\t0\t0\t0\t00000000\t0\t0\t0\n",
         false, false},
        {"IPv4 heading only", kV4Heading, false, false},
        {"IPv6 reject route on lo", kV6LoopbackReject, true, false},
        {"IPv6 default via a router",
         std::string(kV6LoopbackReject) +
             "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
             "fe800000000000000000000000000001 00000400 00000001 00000000 00000003     eth0\n",
         true, true},
        {"garbage", "not a table\n\n", true, false},
    };
    for (const Case& c : cases) {
        bool found = c.v6 ? HasIpv6DefaultRoute(c.table) : HasIpv4DefaultRoute(c.table);
        EXPECT_EQ(found, c.route) << c.name;
    }
}

TEST(NetworkCheck, LocalSitesAreReachedWithoutADefaultRoute) {
    const std::pair<const char*, bool> cases[] = {
        {"http://localhost:8080/", true}, {"http://LOCALHOST/", true},
        {"http://app.localhost/", true},  {"http://127.0.0.1:9/", true},
        {"https://127.8.9.1/", true},     {"http://10.1.2.3/", true},
        {"http://172.16.0.1/", true},     {"http://172.32.0.1/", false},
        {"http://192.168.1.1/", true},    {"http://169.254.1.1/", true},
        {"http://[::1]:8080/", true},     {"http://[fe80::1]/", true},
        {"http://[fd12::1]/", true},      {"http://[::ffff:10.0.0.1]/", true},
        {"http://[2001:db8::1]/", false}, {"http://8.8.8.8/", false},
        {"https://example.com/", false},  {"http://localhost.example.com/", false},
    };
    for (auto [address, local] : cases) {
        EXPECT_EQ(IsLocalSiteAddress(address), local) << address;
    }
}

} // namespace
} // namespace qova
