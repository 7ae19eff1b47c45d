/*
 * Builds a loopback TCP endpoint whose listen queue is already full. The constructor binds a
 * listener with backlog 0 on a port the kernel picks, then fills the only queue slot with its own
 * connection, which is never accepted. Ready() turns true only after every step succeeds, and the
 * destructor closes whichever descriptors were opened.
 */
#include "support/black_hole.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qova::test {

// Tries the host as IPv6 text first, then as IPv4; a host that parses as neither comes back as a
// default-constructed address.
net::SocketAddress LoopbackAddress(const char* host, int port) {
    net::SocketAddress address;
    sockaddr_in6 v6{};
    sockaddr_in v4{};
    if (::inet_pton(AF_INET6, host, &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&address.storage, &v6, sizeof v6);
        address.length = sizeof v6;
    } else if (::inet_pton(AF_INET, host, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&address.storage, &v4, sizeof v4);
        address.length = sizeof v4;
    }
    return address;
}

BlackHole::BlackHole(bool ipv6) {
    const int family = ipv6 ? AF_INET6 : AF_INET;
    address_ = LoopbackAddress(ipv6 ? "::1" : "127.0.0.1", 0);
    listenFd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        return;
    }
    int one = 1;
    if (ipv6) {
        ::setsockopt(listenFd_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    }
    // Port 0 lets the kernel choose a free port; getsockname writes the chosen one back into
    // address_, so Address() gives a port a client can dial.
    socklen_t length = address_.length;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address_.storage), address_.length) != 0 ||
        ::listen(listenFd_, 0) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address_.storage), &length) != 0) {
        return;
    }
    // One connection, never accepted, fills a queue of length 0.
    fillerFd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fillerFd_ < 0 || ::connect(fillerFd_, reinterpret_cast<sockaddr*>(&address_.storage),
                                   address_.length) != 0) {
        return;
    }
    ready_ = true;
}

BlackHole::~BlackHole() {
    for (int fd : {fillerFd_, listenFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

} // namespace qova::test
