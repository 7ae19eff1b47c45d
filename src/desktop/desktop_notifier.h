#pragma once

#include "notify/notifier.h"

#include <QString>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace qova::desktop {

// Shows notices as freedesktop notifications (org.freedesktop.Notifications on
// the session bus), so they are seen within seconds even where no tray runs.
// Summary and body are the notice's subject and text; an alert (and a
// "Still down" reminder) is critical and stays until dismissed, and the
// recovery replaces it, saying how long the site was down. Where no
// notification service runs it says nothing: the notice simply is not
// delivered on this channel. Safe to call from the engine's thread.
class DesktopNotifier final : public qova::Notifier {
  public:
    // `enabled` is asked at every notice ("DesktopNotify").
    explicit DesktopNotifier(std::function<bool()> enabled);

    std::string Channel() const override { return "desktop"; }
    bool Configured() const override { return enabled_(); }
    ChannelResult Send(const Notice& notice) override;

    // The body the notification shows for a notice.
    static QString BodyOf(const Notice& notice);

    // How long a call to the notification service may take.
    static constexpr int kCallLimitMs = 5000;

  private:
    std::function<bool()> enabled_;
    std::mutex lock_;
    // Per address, the notification of the open episode, which the next one replaces.
    std::map<std::string, uint> shown_;
};

} // namespace qova::desktop
