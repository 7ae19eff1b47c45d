#pragma once

#include "notify/notifier.h"
#include "notify/retrying_channel.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qova {

// Hands every notice to each channel that is set up, and says how each did.
// Each channel keeps its own retry state (RetryingChannel), so a webhook that
// fails never holds back the mail or the desktop.
class NoticeFanOut {
  public:
    void Add(Notifier& channel);

    std::vector<ChannelResult> Send(const Notice& notice);
    // A poll of these kinds for `address` has come: what waits of them goes
    // out again, on each channel that still holds it.
    std::vector<ChannelResult> PollSeen(const std::string& address,
                                        std::initializer_list<NoticeKind> kinds);

    bool Empty() const { return channels_.empty(); }

  private:
    std::vector<std::unique_ptr<RetryingChannel>> channels_;
};

} // namespace qova
