#pragma once

#include "engine/probe_address.h"
#include "engine/probe_result.h"
#include "net/deadline.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace qova {

// Time limits of one probe.
struct ProbeOptions {
    std::chrono::milliseconds connectLimit{15000};
    std::chrono::milliseconds totalLimit{60000};
    const net::CancelSignal* cancel = nullptr;
    // Fixed name-to-address answers ("host:port:addr[,addr]"), used in place of
    // the resolver; lets a test give a name several addresses on loopback.
    std::vector<std::string> fixedNames;

    // The poll cycle's limits: a slow site must still be measured, so the whole
    // probe may last the slow threshold plus 10 s, and never less than the
    // probe time limit ("ProbeTimeout", 60 s unless set).
    static ProbeOptions ForSlowThreshold(int slowThresholdMs, int timeLimitSeconds = 60);
};

// The status code of an answer's status line: the text after the first space
// up to the next space or line feed, trimmed. Empty when there is none.
std::string TakeStatusCode(std::string_view answer);

// One measurement: connects afresh, sends the GET, reads the answer until it is
// complete and tells what it learnt. A failed probe has load time -99.0 and a
// reason. The address is checked before the network is touched.
//
// The work is split in two so that many probes can share one loop later: a
// ProbeTransfer (engine/probe_transfer.h) is one configured transfer that turns
// its finished state into a ProbeResult; ProbeSite drives one of them on a
// loop of its own and ends it at once when `options.cancel` is raised.
ProbeResult ProbeSite(const std::string& address, const ProbeOptions& options = {});

// The load time alone, for callers that need only the status: -99.0 on failure.
double ProbeSite(const std::string& address, std::string& status, const ProbeOptions& options);

// The probe as the poll cycle sees it, so that tests can stand in for the network.
class SiteProbe {
  public:
    virtual ~SiteProbe() = default;
    virtual ProbeResult Probe(const std::string& address, const ProbeOptions& options) = 0;
};

class HttpSiteProbe final : public SiteProbe {
  public:
    ProbeResult Probe(const std::string& address, const ProbeOptions& options) override {
        return ProbeSite(address, options);
    }
};

} // namespace qova
