/*
 * Serves the metrics over HTTP with libmicrohttpd. Start parses the listen text, resolves it
 * numerically with getaddrinfo, and starts a daemon on the first address found, passing the server
 * itself as the handler's context. Answer then calls the stored render function for a GET or HEAD
 * of /metrics, gives a hint at / and refuses every other method or path. Fixed limits on total and
 * per-client connections, idle seconds and memory per connection bound what any client can hold.
 * Stop and the destructor shut the daemon down.
 */
#include "metrics_server.h"

#include <microhttpd.h>

#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qova::cli {
namespace {

constexpr unsigned kConnectionLimit = 16;
constexpr unsigned kPerClientLimit = 4;
constexpr unsigned kConnectionSeconds = 10;
constexpr size_t kRequestMemory = 32 * 1024;
// The content type of the Prometheus text exposition format.
constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

struct Listen {
    // Loopback unless a host is given, so by default the metrics are reachable only from this
    // machine.
    std::string host = "127.0.0.1";
    std::string port;
};

bool SplitListen(const std::string& text, Listen& listen) {
    // rfind finds the colon before the port even when the host holds colons: "[::1]:9464" splits
    // into "[::1]" and "9464".
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        listen.port = text;
    } else {
        listen.host = text.substr(0, colon);
        listen.port = text.substr(colon + 1);
        if (listen.host.size() >= 2 && listen.host.front() == '[' && listen.host.back() == ']') {
            // The brackets are stripped here because getaddrinfo takes the bare IPv6 address.
            listen.host = listen.host.substr(1, listen.host.size() - 2);
        } else if (listen.host.find(':') != std::string::npos) {
            return false; // an IPv6 address needs its brackets
        }
    }
    // This also rejects ":9464", where the host is empty. The five-digit cap keeps stoi from
    // overflowing, and the range check then refuses 0 and values such as 99999.
    if (listen.host.empty() || listen.port.empty() || listen.port.size() > 5 ||
        listen.port.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    int port = std::stoi(listen.port);
    return port >= 1 && port <= 65535;
}

MHD_Result Reply(MHD_Connection* connection, unsigned status, const std::string& body,
                 const char* type) {
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_Result queued = MHD_queue_response(connection, status, response);
    // The queued response stays with the connection; this only releases the local handle.
    MHD_destroy_response(response);
    return queued;
}

MHD_Result Answer(void* self, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, size_t* uploadSize, void**) {
    // self is the MetricsServer passed to MHD_start_daemon in Start.
    const auto* server = static_cast<const MetricsServer*>(self);
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
        std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        *uploadSize = 0; // a body is not read, only refused
        return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET\n", "text/plain");
    }
    if (std::strcmp(url, "/metrics") == 0) {
        return Reply(connection, MHD_HTTP_OK, server->render()(), kContentType);
    }
    if (std::strcmp(url, "/") == 0) {
        return Reply(connection, MHD_HTTP_OK, "QOVA monitor: the metrics are at /metrics\n",
                     "text/plain");
    }
    return Reply(connection, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain");
}

} // namespace

MetricsServer::~MetricsServer() {
    Stop();
}

bool MetricsServer::Start(const std::string& listenText, Render render, std::string& error) {
    Listen listen;
    if (!SplitListen(listenText, listen)) {
        error = "--metrics takes [HOST:]PORT, e.g. 9464 or 0.0.0.0:9464 or [::1]:9464";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV: the port is already known to be all digits, so no service lookup is done.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int failed = ::getaddrinfo(listen.host.c_str(), listen.port.c_str(), &hints, &found);
        failed != 0 || !found) {
        error = "cannot listen on " + listenText + ": " + ::gai_strerror(failed);
        return false;
    }
    sockaddr_storage address{};
    // Only the first address found is used. It is copied out before freeaddrinfo releases the
    // list.
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    const bool v6 = found->ai_family == AF_INET6;
    ::freeaddrinfo(found);

    // render_ is set before the daemon starts, because Answer may call it as soon as the daemon is
    // running.
    render_ = std::move(render);
    // With the internal polling thread, Answer and the render function run on the daemon's thread,
    // not the caller's.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ERROR_LOG;
    if (v6) {
        // The daemon needs the IPv6 flag to accept an IPv6 socket address.
        flags |= MHD_USE_IPv6;
    }
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &Answer, this, MHD_OPTION_SOCK_ADDR,
                               &address, MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
                               MHD_OPTION_PER_IP_CONNECTION_LIMIT, kPerClientLimit,
                               MHD_OPTION_CONNECTION_TIMEOUT, kConnectionSeconds,
                               MHD_OPTION_CONNECTION_MEMORY_LIMIT, kRequestMemory, MHD_OPTION_END);
    if (!daemon_) {
        error = "cannot listen on " + listen.host + ":" + listen.port +
                " (in use, or not an address of this machine)";
        return false;
    }
    url_ =
        "http://" + (v6 ? "[" + listen.host + "]" : listen.host) + ":" + listen.port + "/metrics";
    return true;
}

void MetricsServer::Stop() {
    // The guard makes a second Stop, such as the destructor's after an explicit one, do nothing.
    if (daemon_) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
}

} // namespace qova::cli
