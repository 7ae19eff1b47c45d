#pragma once

#include <functional>
#include <memory>
#include <string>

struct MHD_Daemon;

namespace qova::cli {

// Serves GET /metrics over HTTP with libmicrohttpd: one internal thread, a few
// connections at a time, and a time limit on each, so a stuck or greedy client
// costs the monitor nothing but its own slot.
class MetricsServer {
  public:
    using Render = std::function<std::string()>;

    MetricsServer() = default;
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // `listen` is "PORT", "HOST:PORT" or "[IPV6]:PORT"; the host defaults to
    // 127.0.0.1. False with the reason in `error` when it cannot listen there.
    bool Start(const std::string& listen, Render render, std::string& error);
    void Stop();

    // "http://HOST:PORT/metrics", as a scraper would name it.
    const std::string& Url() const { return url_; }
    const Render& render() const { return render_; }

  private:
    MHD_Daemon* daemon_ = nullptr;
    Render render_;
    std::string url_;
};

} // namespace qova::cli
