/*
 * Runs a loopback test server on its own thread. It accepts connections one at a time and plays
 * the same list of steps on each, wrapping each socket in a PeerSocket. One eventfd, stopFd_, is
 * shared by every blocking wait: Stop writes to it, and the accept loop, reads, pauses and stalls
 * all poll it beside their own descriptor, so the thread can be joined. Client bytes go into
 * transcript_ under lock_ for the test thread.
 */
#include "support/scripted_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qova::test {
namespace {

// A connection of the peer: plain or TLS, with reads that give up when the
// server is stopped.
class PeerSocket {
  public:
    // Neither descriptor is owned here: Serve closes fd after RunScript returns, and stopFd
    // belongs to the server.
    PeerSocket(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}
    ~PeerSocket() {
        if (ssl_) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        if (ctx_) {
            SSL_CTX_free(ctx_);
        }
    }

    bool WaitReadable() const {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        // Bytes that OpenSSL has already decrypted do not show on the socket, so poll alone could
        // block while a record waits to be read.
        if (ssl_ && SSL_pending(ssl_) > 0) {
            return true;
        }
        for (;;) {
            int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A stop wins even when data is also ready; a poll failure other than EINTR counts as
            // not readable.
            return n > 0 && !(fds[1].revents & POLLIN);
        }
    }

    bool StartTls(const TlsIdentity& identity) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, identity.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, identity.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            return false;
        }
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        // If a stop comes before the client sends its first handshake bytes, this returns false
        // instead of blocking in SSL_accept.
        if (!WaitReadable()) {
            return false;
        }
        return SSL_accept(ssl_) == 1;
    }

    // Returns bytes read, 0 at the client's close or a stop.
    ssize_t Read(char* buffer, size_t size) {
        if (!WaitReadable()) {
            return 0;
        }
        if (ssl_) {
            int n = SSL_read(ssl_, buffer, static_cast<int>(size));
            // Errors come back as 0, like a close, so callers end the connection on any failure.
            return n > 0 ? n : 0;
        }
        ssize_t n = ::recv(fd_, buffer, size, 0);
        return n > 0 ? n : 0;
    }

    bool Write(const std::string& bytes) {
        size_t done = 0;
        // Loops until every byte is out, since a send may take only part of the buffer;
        // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE.
        while (done < bytes.size()) {
            ssize_t n =
                ssl_ ? SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done))
                     : ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                if (!ssl_ && n < 0 && errno == EINTR) {
                    continue;
                }
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

  private:
    int fd_;
    int stopFd_;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
};

} // namespace

ScriptedServer::ScriptedServer(std::vector<Step> script) : ScriptedServer(std::move(script), {}) {}

ScriptedServer::ScriptedServer(std::vector<Step> script, Options options)
    : script_(std::move(script)), options_(std::move(options)) {
    std::signal(SIGPIPE, SIG_IGN); // a client that went away must not end the test
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    listenFd_ = ::socket(options_.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (options_.ipv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *v4;
    }
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listenFd_, 16) != 0) {
        throw std::runtime_error("scripted server: cannot listen");
    }
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    // The zeroed address asked for port 0, so the kernel's choice is read back for Port().
    port_ = ntohs(options_.ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    thread_ = std::thread(&ScriptedServer::Serve, this);
}

ScriptedServer::~ScriptedServer() {
    Stop();
    ::close(listenFd_);
    ::close(stopFd_);
}

void ScriptedServer::Stop() {
    // exchange lets the body run once, even when a test calls Stop and the destructor calls it
    // again.
    if (stopping_.exchange(true)) {
        return;
    }
    uint64_t one = 1;
    // The eventfd counter is never read, so it stays readable and wakes every poll on stopFd_,
    // including later ones.
    ssize_t ignored = ::write(stopFd_, &one, sizeof one);
    (void)ignored;
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string ScriptedServer::Transcript() const {
    std::lock_guard guard(lock_);
    return transcript_;
}

bool ScriptedServer::WaitFinished(int count, std::chrono::milliseconds limit) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (finished_.load() < count) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void ScriptedServer::Serve() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents & POLLIN) {
            return;
        }
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // finished_ rises only after the socket is closed, so WaitFinished returns after the
        // client's connection has really ended.
        ++connections_;
        // Blocks this thread for the whole script, so a second client waits in the listen queue
        // until this one is done.
        RunScript(fd);
        ::close(fd);
        ++finished_;
    }
}

void ScriptedServer::RunScript(int fd) {
    PeerSocket peer(fd, stopFd_);
    std::string pending; // bytes read past the end of the last step
    auto record = [this](const char* data, size_t size) {
        std::lock_guard guard(lock_);
        transcript_.append(data, size);
    };
    // With tlsFromStart set but no identity, or after a failed handshake, the connection closes
    // before any step runs.
    if (options_.tlsFromStart && (!options_.tls || !peer.StartTls(*options_.tls))) {
        return;
    }
    for (const Step& step : script_) {
        switch (step.kind) {
        case Step::Kind::Send:
            if (!peer.Write(step.text)) {
                return;
            }
            break;
        case Step::Kind::SendRepeated:
            for (uint64_t i = 0; i < step.times; ++i) {
                if (stopping_ || !peer.Write(step.text)) {
                    return;
                }
            }
            break;
        case Step::Kind::ReadLine:
        case Step::Kind::ReadUntil: {
            // Read up to and including the terminator; keep what comes after it for the next step.
            for (;;) {
                // Example: with terminator "\n" and pending "GET /\nHost", "GET /\n" goes to the
                // transcript and "Host" stays for the next read step.
                size_t at = pending.find(step.text);
                if (at != std::string::npos) {
                    size_t end = at + step.text.size();
                    record(pending.data(), end);
                    pending.erase(0, end);
                    break;
                }
                char buffer[4096];
                ssize_t n = peer.Read(buffer, sizeof buffer);
                if (n <= 0) {
                    // On close or stop, whatever arrived without a terminator is still recorded
                    // before the script ends.
                    record(pending.data(), pending.size());
                    return;
                }
                pending.append(buffer, static_cast<size_t>(n));
            }
            break;
        }
        case Step::Kind::Pause: {
            pollfd stop{stopFd_, POLLIN, 0};
            // A stop cuts the pause short and ends the script.
            if (::poll(&stop, 1, static_cast<int>(step.pause.count())) > 0) {
                return;
            }
            break;
        }
        case Step::Kind::Close:
            return;
        case Step::Kind::Reset: {
            // Linger on with a zero timeout makes the close in Serve send a reset instead of a
            // FIN.
            linger abort{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            return;
        }
        case Step::Kind::Stall: {
            pollfd stop{stopFd_, POLLIN, 0};
            while (::poll(&stop, 1, -1) < 0 && errno == EINTR) {
            }
            return;
        }
        case Step::Kind::StartTls:
            // Plaintext bytes still in pending would belong to the client's handshake, so leftover
            // data ends the connection instead of starting TLS.
            if (!options_.tls || !pending.empty() || !peer.StartTls(*options_.tls)) {
                return;
            }
            break;
        }
    }
}

} // namespace qova::test
