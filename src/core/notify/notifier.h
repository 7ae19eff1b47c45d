#pragma once

#include "notify/notice.h"

#include <string>

namespace qova {

// How one channel did with one notice.
struct ChannelResult {
    NoticeKind kind = NoticeKind::Alert;
    std::string channel;    // "mail", "webhook", "desktop"
    bool delivered = false; // the receiver took it
    std::string detail;     // why not, or what the receiver said; "" when delivered quietly
};

// A way a notice reaches the user besides the notice rules' own mail. Each
// channel answers for itself: its failure never stops another channel.
class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual std::string Channel() const = 0;
    // False while the user has not set the channel up (or turned it off):
    // notices then pass it by without counting as failures.
    virtual bool Configured() const = 0;
    virtual ChannelResult Send(const Notice& notice) = 0;
};

} // namespace qova
