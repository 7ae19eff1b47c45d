#pragma once

#include "notify/notifier.h"

#include <string>
#include <vector>

namespace qova {

class Mailer;
struct MonitorRecord;

// Sends the test notice ("Test - QOVA") the way a real notice goes: by mail to
// the alert recipient when a mail server is set, and on every other channel
// that is set up. One result per channel, the mail first; the mail's result
// says so when no server is set.
std::vector<ChannelResult> SendTestNoticeEverywhere(const MonitorRecord& values, Mailer& mailer,
                                                    const std::vector<Notifier*>& channels);

// "mail: sent", "webhook: failed: HTTP 500", ... for people.
std::string ChannelResultText(const ChannelResult& result);

} // namespace qova
