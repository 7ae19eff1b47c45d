#include "notify/retrying_channel.h"

namespace qova {
namespace {

// Alerts and recoveries open and close a down episode, and only these update lastEpisodeNotice.
bool OpensOrClosesEpisode(NoticeKind kind) {
    return kind == NoticeKind::Alert || kind == NoticeKind::Recovery;
}

bool KeptForRetry(NoticeKind kind) {
    return kind != NoticeKind::Warning && kind != NoticeKind::Test;
}

} // namespace

// A delivered notice clears any waiting copy of its kind. A failed one replaces the waiting copy,
// so at most one notice of each kind waits for each address.
ChannelResult RetryingChannel::Deliver(const Notice& notice, AddressState& state) {
    ChannelResult result = channel_.Send(notice);
    result.kind = notice.kind;
    if (result.delivered) {
        state.waiting.erase(notice.kind);
        if (OpensOrClosesEpisode(notice.kind)) {
            state.lastEpisodeNotice = notice.kind;
        }
    } else if (KeptForRetry(notice.kind)) {
        state.waiting.insert_or_assign(notice.kind, notice);
    }
    return result;
}

std::optional<ChannelResult> RetryingChannel::Offer(const Notice& notice) {
    // An unconfigured channel forgets the address, so turning the channel on later starts with no
    // waiting notices and no episode state.
    if (!channel_.Configured()) {
        addresses_.erase(notice.address);
        return std::nullopt;
    }
    AddressState& state = addresses_[notice.address];
    // A second alert after a delivered alert, with no recovery delivered in between, is skipped.
    // Since lastEpisodeNotice changes only on delivery, an alert whose sending failed does not
    // hold back the next one.
    if (OpensOrClosesEpisode(notice.kind) && state.lastEpisodeNotice == notice.kind) {
        return std::nullopt;
    }
    // A recovery makes a waiting alert or reminder stale, and a new alert a
    // waiting recovery.
    if (notice.kind == NoticeKind::Recovery) {
        state.waiting.erase(NoticeKind::Alert);
        state.waiting.erase(NoticeKind::Reminder);
    } else if (notice.kind == NoticeKind::Alert) {
        state.waiting.erase(NoticeKind::Recovery);
    }
    return Deliver(notice, state);
}

std::optional<ChannelResult> RetryingChannel::Retry(const std::string& address, NoticeKind kind) {
    auto found = addresses_.find(address);
    if (found == addresses_.end()) {
        return std::nullopt;
    }
    auto waiting = found->second.waiting.find(kind);
    if (waiting == found->second.waiting.end()) {
        return std::nullopt;
    }
    // Configured is checked after the lookups, so an unconfigured channel drops the address's
    // state only when something was waiting.
    if (!channel_.Configured()) {
        addresses_.erase(found);
        return std::nullopt;
    }
    // The notice is copied because Deliver may erase or replace the map entry that waiting points
    // into.
    const Notice notice = waiting->second;
    return Deliver(notice, found->second);
}

} // namespace qova
