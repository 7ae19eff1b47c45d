#pragma once

#include <optional>
#include <string>

namespace qova {

// Where a web address points, split by QOVA's own address rules before any
// library sees it: the scheme only at the start (any letter case, none means
// http), the host up to the first "/", "?" or "#", brackets around an IPv6
// literal, a port after ":", credentials before "@".
struct ProbeTarget {
    bool valid = false; // false: the address cannot be probed at all
    bool tls = false;   // "https://"
    std::string host;   // without brackets for IPv6
    int port = 80;
    std::string path;     // what follows the host without its leading "/", fragment dropped
    std::string user;     // percent-decoded; empty when the address names none
    std::string password; // percent-decoded
    bool hasCredentials = false;
};

// Splits an address. An address with a control character is never valid, so
// such a byte cannot reach a request line.
ProbeTarget SplitAddress(const std::string& address);

// The URL that is handed to the transfer, without credentials: the port always
// written out, the path percent-encoded where a byte cannot stand in a request
// target. Nothing when the target does not make a valid URL.
std::optional<std::string> ProbeUrl(const ProbeTarget& target);

// The address as logs, titles, tips, mails and the terminal show it: a password
// in it is replaced by "***".
std::string ShownAddress(const std::string& address);

// The address without its leading "http://" or "https://" (any letter case),
// as the tip and the title show it.
std::string WithoutScheme(const std::string& address);

} // namespace qova
