/*
 * Provides a TCP client connection on non-blocking sockets, with optional TLS through OpenSSL,
 * where every step is bounded by a deadline and can be cancelled. Connect races the addresses in
 * the order InterleaveFamilies gives and keeps the first socket that finishes connecting. StartTls
 * then wraps that socket. Once TLS is set up, SendAll and Receive go through it; before that, they
 * go straight to the socket. Every wait goes through WaitReady or poll with the deadline and the
 * cancel signal's descriptor, and DriveTls repeats one TLS call until OpenSSL stops asking for the
 * socket. The descriptor and the TLS session belong to the connection together and are released by
 * Close.
 */
#include "net/connection.h"

#include "net/tls_context.h"
#include "net/wait.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qova::net {

namespace {

// How long an attempt may stay silent before the next address joins the race:
// long enough for a healthy first address to win, short enough that a black
// hole costs the user nothing noticeable.
constexpr std::chrono::milliseconds kAttemptDelay{250};

} // namespace

// Holds the OpenSSL session, which is freed with the struct; SSL_free accepts a null session.
struct Connection::Tls {
    SSL* ssl = nullptr;
    ~Tls() { SSL_free(ssl); }
};

namespace {

// Runs one TLS call until it completes, waiting on the socket as OpenSSL asks.
// Returns the call's result (> 0 done) or sets `error`.
template <typename Call>
int DriveTls(SSL* ssl, int fd, Deadline deadline, const CancelSignal* cancel, NetError& error,
             Call call) {
    for (;;) {
        // Clearing the thread's error queue before each call keeps SSL_get_error from reading
        // errors left by an earlier call.
        ERR_clear_error();
        int rc = call();
        if (rc > 0) {
            return rc;
        }
        // WANT_READ or WANT_WRITE means the socket would block, so the loop waits for that event
        // and repeats the same call. A clean TLS close becomes Closed with 0. Any other failure
        // becomes Io and returns the call's own result.
        int reason = SSL_get_error(ssl, rc);
        short events = 0;
        if (reason == SSL_ERROR_WANT_READ) {
            events = POLLIN;
        } else if (reason == SSL_ERROR_WANT_WRITE) {
            events = POLLOUT;
        } else if (reason == SSL_ERROR_ZERO_RETURN) {
            error = NetError::Closed;
            return 0;
        } else {
            error = NetError::Io;
            return rc;
        }
        // A timeout or cancel during the wait ends the call with -1 and carries the wait's error.
        if (NetError waited = WaitReady(fd, events, deadline, cancel); waited != NetError::None) {
            error = waited;
            return -1;
        }
    }
}

} // namespace

Connection::Connection() = default;

Connection::~Connection() {
    Close();
}

// The source is left with fd_ at -1 and a null tls_, so its destructor closes nothing.
Connection::Connection(Connection&& other) noexcept : fd_(other.fd_), tls_(std::move(other.tls_)) {
    other.fd_ = -1;
}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this check, Close would shut the socket that is about to be taken over.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        tls_ = std::move(other.tls_);
        other.fd_ = -1;
    }
    return *this;
}

bool Connection::IsTls() const {
    return tls_ != nullptr;
}

void Connection::Close() {
    // The session is freed before its socket is closed.
    tls_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::vector<SocketAddress> InterleaveFamilies(const std::vector<SocketAddress>& addresses) {
    std::vector<SocketAddress> first, other;
    // Each address goes to first when it shares the first address's family, and to other
    // otherwise. An empty list never reads front() and gives an empty order.
    for (const SocketAddress& a : addresses) {
        (a.storage.ss_family == addresses.front().storage.ss_family ? first : other).push_back(a);
    }
    std::vector<SocketAddress> order;
    order.reserve(addresses.size());
    // Takes one address from each list in turn while either list has some left; e.g. [A6, B6, C4]
    // gives [A6, C4, B6].
    for (size_t i = 0; i < first.size() || i < other.size(); ++i) {
        if (i < first.size()) {
            order.push_back(first[i]);
        }
        if (i < other.size()) {
            order.push_back(other[i]);
        }
    }
    return order;
}

namespace {

// Starts a non-blocking connect. Returns the socket, or -1 when it failed at
// once (refused, no route); `connected` is set when it completed at once.
int StartAttempt(const SocketAddress& address, bool& connected) {
    connected = false;
    int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // Turns off the delay of small writes; a failure of setsockopt is ignored.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length);
    if (rc == 0) {
        connected = true;
        return fd;
    }
    // EINPROGRESS is the usual answer of a non-blocking connect, so the socket joins the race.
    if (errno == EINPROGRESS) {
        return fd;
    }
    ::close(fd);
    return -1;
}

void CloseAll(std::vector<int>& fds) {
    for (int fd : fds) {
        ::close(fd);
    }
    fds.clear();
}

} // namespace

NetError Connection::Connect(const std::vector<SocketAddress>& addresses, Deadline deadline,
                             const CancelSignal* cancel) {
    // Drops any earlier socket first, so a reused connection never leaks it.
    Close();
    if (addresses.empty()) {
        return NetError::BadAddress;
    }
    const std::vector<SocketAddress> order = InterleaveFamilies(addresses);
    std::vector<int> pending;
    size_t next = 0;
    // The first attempt starts on the first pass because pending is empty then.
    auto nextStart = SteadyClock::now();
    for (;;) {
        // Cancel is checked on every pass, including after poll wakes up on the cancel descriptor.
        if (cancel && cancel->Raised()) {
            CloseAll(pending);
            return NetError::Cancelled;
        }
        // A new attempt when the last one failed or has been silent too long,
        // while the earlier ones stay in the race.
        if (next < order.size() && (pending.empty() || SteadyClock::now() >= nextStart)) {
            bool connected = false;
            // next advances even when the attempt fails, so each address is tried once.
            int fd = StartAttempt(order[next++], connected);
            if (connected) {
                CloseAll(pending);
                fd_ = fd;
                return NetError::None;
            }
            if (fd >= 0) {
                pending.push_back(fd);
                nextStart = SteadyClock::now() + kAttemptDelay;
            } else {
                nextStart = SteadyClock::now(); // refused at once: the next one now
            }
            continue;
        }
        // Reached only when every address has been started and none is still pending.
        if (pending.empty()) {
            return NetError::Refused; // every address refused or had no route
        }
        int left = deadline.RemainingMs();
        // A remaining time of 0 means the deadline has passed; the open attempts are closed.
        if (left == 0) {
            CloseAll(pending);
            return NetError::Timeout;
        }
        // Poll wakes no later than the start of the next attempt, so the next address joins on
        // time; e.g. with 900 ms left and 120 ms until the next start, poll waits 120 ms.
        if (next < order.size()) {
            auto untilNext =
                std::chrono::ceil<std::chrono::milliseconds>(nextStart - SteadyClock::now());
            left = std::min(left, std::max(0, static_cast<int>(untilNext.count())));
        }
        std::vector<pollfd> fds;
        for (int fd : pending) {
            fds.push_back({fd, POLLOUT, 0});
        }
        // The cancel descriptor goes last, so entries 0 to pending.size()-1 of fds match pending
        // and the loop below never reads it.
        if (cancel) {
            fds.push_back({cancel->Fd(), POLLIN, 0});
        }
        int n = ::poll(fds.data(), fds.size(), left);
        // On EINTR, n is negative, every entry is skipped, and the next pass starts over.
        if (n < 0 && errno != EINTR) {
            CloseAll(pending);
            return NetError::Io;
        }
        // Walking backwards means erasing pending[i] leaves the lower indices still matching fds.
        for (size_t i = pending.size(); i-- > 0;) {
            if (n <= 0 || fds[i].revents == 0) {
                continue;
            }
            int soError = 0;
            socklen_t length = sizeof soError;
            ::getsockopt(pending[i], SOL_SOCKET, SO_ERROR, &soError, &length);
            if (soError == 0) {
                // The winner leaves pending before CloseAll, so only the losers are closed.
                fd_ = pending[i];
                pending.erase(pending.begin() + static_cast<long>(i));
                CloseAll(pending);
                return NetError::None;
            }
            ::close(pending[i]);
            pending.erase(pending.begin() + static_cast<long>(i));
            nextStart = SteadyClock::now(); // a refusal hands over at once
        }
    }
}

bool Connection::LocalAddress(SocketAddress& address) const {
    if (fd_ < 0) {
        return false;
    }
    address = SocketAddress{};
    // The buffer's full size goes in, and getsockname writes back the length it used.
    address.length = sizeof address.storage;
    return ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address.storage), &address.length) == 0;
}

NetError Connection::StartTls(const std::string& host, Deadline deadline,
                              const CancelSignal* cancel) {
    if (fd_ < 0) {
        return NetError::Closed;
    }
    // A null context means the shared client context could not be made.
    SSL_CTX* ctx = ClientTlsContext();
    if (!ctx) {
        return NetError::Tls;
    }
    // The session stays local until the handshake succeeds, so on failure tls_ stays null and the
    // socket stays open as plain TCP.
    auto tls = std::make_unique<Tls>();
    tls->ssl = SSL_new(ctx);
    if (!tls->ssl || SSL_set_fd(tls->ssl, fd_) != 1) {
        return NetError::Tls;
    }
    if (IsNumericHost(host)) {
        // A bracketed IPv6 host such as "[::1]" is matched as "::1" against the certificate's IP
        // addresses. IP literals get no SNI.
        std::string bare = host.front() == '[' ? host.substr(1, host.size() - 2) : host;
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls->ssl), bare.c_str());
    } else {
        SSL_set_tlsext_host_name(tls->ssl, host.c_str());
        // Sets the name that certificate verification matches against.
        SSL_set1_host(tls->ssl, host.c_str());
    }
    NetError error = NetError::None;
    SSL* ssl = tls->ssl;
    int rc = DriveTls(ssl, fd_, deadline, cancel, error, [ssl] { return SSL_connect(ssl); });
    if (rc != 1) {
        // A handshake that fails on I/O or closure becomes TlsVerify when the certificate check
        // failed, and Tls otherwise. Timeouts and cancels keep their own error.
        if (error == NetError::Io || error == NetError::Closed) {
            error = SSL_get_verify_result(ssl) != X509_V_OK ? NetError::TlsVerify : NetError::Tls;
        }
        return error;
    }
    tls_ = std::move(tls);
    return NetError::None;
}

IoResult Connection::SendAll(std::string_view data, Deadline deadline, const CancelSignal* cancel) {
    IoResult result;
    if (fd_ < 0) {
        result.error = NetError::Closed;
        return result;
    }
    // Empty data sends nothing and returns Ok with 0 bytes. On failure, bytes tells how much went
    // out before it.
    while (result.bytes < data.size()) {
        const char* from = data.data() + result.bytes;
        size_t left = data.size() - result.bytes;
        if (tls_) {
            SSL* ssl = tls_->ssl;
            // SSL_write takes an int length, so each call writes at most 1 GiB.
            int chunk = static_cast<int>(left > (1u << 30) ? (1u << 30) : left);
            int rc = DriveTls(ssl, fd_, deadline, cancel, result.error,
                              [ssl, from, chunk] { return SSL_write(ssl, from, chunk); });
            if (rc <= 0) {
                return result;
            }
            result.bytes += static_cast<size_t>(rc);
            continue;
        }
        // With MSG_NOSIGNAL, a peer that has gone away gives an error instead of SIGPIPE.
        ssize_t sent = ::send(fd_, from, left, MSG_NOSIGNAL);
        if (sent > 0) {
            result.bytes += static_cast<size_t>(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (NetError waited = WaitReady(fd_, POLLOUT, deadline, cancel);
                waited != NetError::None) {
                result.error = waited;
                return result;
            }
        } else {
            result.error = NetError::Io;
            return result;
        }
    }
    return result;
}

IoResult Connection::Receive(char* buffer, size_t capacity, Deadline deadline,
                             const CancelSignal* cancel) {
    IoResult result;
    if (fd_ < 0) {
        result.error = NetError::Closed;
        return result;
    }
    if (tls_) {
        SSL* ssl = tls_->ssl;
        int chunk = static_cast<int>(capacity > (1u << 30) ? (1u << 30) : capacity);
        int rc = DriveTls(ssl, fd_, deadline, cancel, result.error,
                          [ssl, buffer, chunk] { return SSL_read(ssl, buffer, chunk); });
        if (rc > 0) {
            result.bytes = static_cast<size_t>(rc);
        } else if (result.error == NetError::Io && rc == 0) {
            result.error = NetError::Closed;
        }
        return result;
    }
    for (;;) {
        ssize_t got = ::recv(fd_, buffer, capacity, 0);
        if (got > 0) {
            result.bytes = static_cast<size_t>(got);
            return result;
        }
        // A capacity of 0 also makes recv return 0, so it reports Closed too.
        if (got == 0) {
            result.error = NetError::Closed;
            return result;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (NetError waited = WaitReady(fd_, POLLIN, deadline, cancel);
                waited != NetError::None) {
                result.error = waited;
                return result;
            }
            continue;
        }
        result.error = NetError::Io;
        return result;
    }
}

} // namespace qova::net
