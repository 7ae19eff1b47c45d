#pragma once

#include "net/resolver.h"

namespace qova::test {

// A TCP port on a loopback address that never completes a connection: its
// listen queue is full, so the kernel drops every new SYN in silence, the way
// a firewall or a broken IPv6 route does. Closed when destroyed.
class BlackHole {
  public:
    explicit BlackHole(bool ipv6 = true);
    ~BlackHole();
    BlackHole(const BlackHole&) = delete;
    BlackHole& operator=(const BlackHole&) = delete;

    // False when the port could not be set up (no IPv6 loopback, for one).
    bool Ready() const { return ready_; }
    const net::SocketAddress& Address() const { return address_; }

  private:
    int listenFd_ = -1;
    int fillerFd_ = -1;
    bool ready_ = false;
    net::SocketAddress address_;
};

// The address of `host` (numeric) and `port`.
net::SocketAddress LoopbackAddress(const char* host, int port);

} // namespace qova::test
