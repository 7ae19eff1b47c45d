/*
 * Counts each address's current run of failed polls and of good polls to say when an alert or a
 * recovery is confirmed. Failed and Good each reset the other run.
 */
#include "engine/episode_gate.h"

#include <algorithm>

namespace qova {
namespace {

int Bounded(int count) {
    return std::clamp(count, EpisodeGate::kMinCount, EpisodeGate::kMaxCount);
}

} // namespace

bool EpisodeGate::Failed(const std::string& address, int confirmCount) {
    Runs& runs = runs_[address];
    runs.good = 0;
    // Capped at kMaxCount, the largest bound, so a long outage cannot overflow the count. With
    // confirmCount 3 this returns true from the third failure on.
    runs.failed = std::min(runs.failed + 1, kMaxCount);
    return runs.failed >= Bounded(confirmCount);
}

bool EpisodeGate::Good(const std::string& address, int recoverCount) {
    Runs& runs = runs_[address];
    runs.failed = 0;
    runs.good = std::min(runs.good + 1, kMaxCount);
    return runs.good >= Bounded(recoverCount);
}

bool EpisodeGate::Unsettled(const std::string& address, bool episodeOpen, int confirmCount,
                            int recoverCount) const {
    auto found = runs_.find(address);
    if (found == runs_.end()) {
        return false;
    }
    const Runs& runs = found->second;
    if (episodeOpen) {
        return runs.good > 0 && runs.good < Bounded(recoverCount);
    }
    return runs.failed > 0 && runs.failed < Bounded(confirmCount);
}

} // namespace qova
