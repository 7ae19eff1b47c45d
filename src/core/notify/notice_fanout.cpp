/*
 * Sends one notice through every channel it holds, each wrapped in its own RetryingChannel, and
 * collects a result only from channels that acted. A channel that skips a notice adds no entry.
 * PollSeen resends waiting notices of the given kinds for one address, channel by channel in the
 * order the channels were added, and kind by kind in the order given.
 */
#include "notify/notice_fanout.h"

namespace qova {

void NoticeFanOut::Add(Notifier& channel) {
    channels_.push_back(std::make_unique<RetryingChannel>(channel));
}

std::vector<ChannelResult> NoticeFanOut::Send(const Notice& notice) {
    std::vector<ChannelResult> results;
    for (auto& channel : channels_) {
        if (auto result = channel->Offer(notice)) {
            results.push_back(std::move(*result));
        }
    }
    return results;
}

std::vector<ChannelResult> NoticeFanOut::PollSeen(const std::string& address,
                                                  std::initializer_list<NoticeKind> kinds) {
    std::vector<ChannelResult> results;
    for (auto& channel : channels_) {
        for (NoticeKind kind : kinds) {
            if (auto result = channel->Retry(address, kind)) {
                results.push_back(std::move(*result));
            }
        }
    }
    return results;
}

} // namespace qova
