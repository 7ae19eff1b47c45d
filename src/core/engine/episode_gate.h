#pragma once

#include <map>
#include <string>

namespace qova {

// Holds back a failure episode's alert until the site has failed that many
// polls in a row, and its recovery until it has answered well that many polls
// in a row, so that one lost packet is not an outage. The runs are counted in
// memory: after a restart a failure is confirmed afresh, which delays an alert
// by a few rechecks at most and never sends one the site did not earn. Whether
// an episode is open stays the notice rules' business ("Warned").
class EpisodeGate {
  public:
    // A failed poll (unreachable or unexpected answer): true once the run of
    // failures reaches `confirmCount`.
    bool Failed(const std::string& address, int confirmCount);
    // A good poll ("200"): true once the run of good answers reaches `recoverCount`.
    bool Good(const std::string& address, int recoverCount);

    // Whether the next poll should come soon to settle the question: a failure
    // not yet confirmed while no episode is open, or a recovery not yet
    // confirmed while one is.
    bool Unsettled(const std::string& address, bool episodeOpen, int confirmCount,
                   int recoverCount) const;

    // The bounds of the counts and of the recheck delay; values outside are
    // taken as the nearest bound.
    static constexpr int kMinCount = 1;
    static constexpr int kMaxCount = 10;
    static constexpr int kMinRecheckSeconds = 5;
    static constexpr int kMaxRecheckSeconds = 600;

  private:
    struct Runs {
        int failed = 0;
        int good = 0;
    };
    std::map<std::string, Runs> runs_;
};

} // namespace qova
