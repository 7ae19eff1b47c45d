#pragma once

#include "notify/notifier.h"

#include <chrono>
#include <functional>
#include <string>

namespace qova {
namespace net {
class CancelSignal;
}

// Where notices are POSTed, and in which form: "json" (the default) or "text".
struct WebhookSettings {
    std::string url; // empty: no webhook
    std::string format = "json";
};

// The mail client's limits, so a webhook never holds a poll longer than a mail.
struct WebhookLimits {
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds total{30000};
};

// {"kind", "address", "subject", "text", "time", "status", "reason_code",
// "load_ms"}: "text" makes it readable to chat services that take {"text": ...};
// load_ms is null when the site did not answer.
std::string WebhookJson(const Notice& notice);

// POSTs each notice with libcurl. "json" sends WebhookJson as
// application/json; "text" sends the notice's text as text/plain with the
// subject in a "Title:" header, the form push relays take. Any 2xx answer is
// delivery; redirections are not followed.
class WebhookNotifier final : public Notifier {
  public:
    explicit WebhookNotifier(std::function<WebhookSettings()> settings, WebhookLimits limits = {},
                             const net::CancelSignal* cancel = nullptr);

    std::string Channel() const override { return "webhook"; }
    bool Configured() const override;
    ChannelResult Send(const Notice& notice) override;

  private:
    std::function<WebhookSettings()> settings_;
    WebhookLimits limits_;
    const net::CancelSignal* cancel_;
};

} // namespace qova
