#pragma once

#include "notify/notifier.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qova {

// One channel with its own memory, so that it neither repeats nor loses what
// the notice rules decide while the mail decides the episode:
// - an alert it has delivered is not sent again for the same episode, although
//   the rules repeat the alert while the mail server refuses it (and likewise
//   the recovery);
// - a notice it failed to deliver waits, and goes out again at the next poll
//   of the same kind (Retry), unless a newer notice of that kind replaces it.
// Warnings and test notices are not kept: the next slow poll warns anew.
class RetryingChannel {
  public:
    explicit RetryingChannel(Notifier& channel) : channel_(channel) {}

    // The result, or nothing when the channel is not set up or has already
    // delivered this episode's alert or recovery.
    std::optional<ChannelResult> Offer(const Notice& notice);
    // Sends again what waits for `address` of `kind`.
    std::optional<ChannelResult> Retry(const std::string& address, NoticeKind kind);

    const Notifier& Channel() const { return channel_; }

  private:
    struct AddressState {
        std::optional<NoticeKind> lastEpisodeNotice; // Alert or Recovery delivered last
        std::map<NoticeKind, Notice> waiting;
    };
    ChannelResult Deliver(const Notice& notice, AddressState& state);

    Notifier& channel_;
    std::map<std::string, AddressState> addresses_;
};

} // namespace qova
