#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qova::cli {

// What `qova-cli monitor` was asked to do.
struct MonitorArguments {
    std::vector<std::string> addresses; // given on the command line
    std::string sitesFile;              // --sites: one address per line
    std::optional<int> minutes;
    std::optional<std::chrono::milliseconds> seconds;
    long long count = 0;       // 0: until stopped; else polls of each site
    std::string metricsListen; // --metrics [HOST:]PORT
    std::string textfile;      // --textfile FILE

    // More than one site, or a sites file that may name any number of them.
    bool Fleet() const { return !sitesFile.empty() || addresses.size() > 1; }
    // Whether anyone reads the metrics: only then is each poll's uptime looked up.
    bool ShowsMetrics() const { return !metricsListen.empty() || !textfile.empty(); }
};

} // namespace qova::cli
