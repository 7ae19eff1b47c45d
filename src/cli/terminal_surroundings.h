#pragma once

#include "app/address_history.h"
#include "engine/poll_cycle.h"
#include "engine/poll_surroundings.h"
#include "mail/mailer.h"
#include "stats/load_chart.h"
#include "stats/statistics_view.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace qova::cli {

// The window the terminal does not have.
struct FixedAddress final : AddressSource {
    std::string AddressText() override { return text; }
    std::string text;
};
struct NoList final : AddressListView {
    void AppendEntry(const std::string&) override {}
    void RemoveEntry(int) override {}
    void SelectEntry(int) override {}
};
struct NoChart final : LoadChart {
    void AddSample(double, double) override {}
    void SetMax(double) override {}
    void SetLabel(int, const std::string&) override {}
    void SetLabelWidth(int) override {}
    void SetLabelCount(int) override {}
    void SetLabelsOnLeft(int) override {}
    void SetLeftToRight(int) override {}
    void ClearSamples() override {}
    void Redraw() override {}
};
struct NoTray final : PollTray {
    void ChangeIconAndTip(int, const std::string&) override {}
};
struct NoTitle final : WindowTitle {
    void SetTitle(const std::string&) override {}
};
struct NoView final : StatisticsView {
    void SetStatisticText(int, const std::string&) override {}
};
struct NoPrompt final : SetupPrompt {
    void OpenEmailSetup() override {}
};

// The poll timer: when it is due, nothing else.
struct DueTime final : PollScheduler {
    using Steady = std::chrono::steady_clock;
    void Arm(std::chrono::milliseconds delay) override { due = Steady::now() + delay; }
    void Stop() override { due.reset(); }
    std::optional<Steady::time_point> due;
};

// Keeps the outcome of every mail of a poll, for its line.
class KeptOutcomes final : public Mailer {
  public:
    explicit KeptOutcomes(Mailer& inner) : inner_(inner) {}
    bool SendMail(const std::string& sender, const std::string& recipient,
                  const std::string& subject, const std::string& body) override {
        return SendMailThen(sender, recipient, subject, body, {});
    }
    bool SendMailThen(const std::string& sender, const std::string& recipient,
                      const std::string& subject, const std::string& body,
                      const AcceptedHook& onAccepted) override {
        bool sent = inner_.SendMailThen(sender, recipient, subject, body, onAccepted);
        outcomes.push_back(inner_.LastOutcome());
        return sent;
    }
    MailOutcome LastOutcome() const override { return inner_.LastOutcome(); }
    std::deque<MailOutcome> outcomes;

  private:
    Mailer& inner_;
};

// One line per poll: the stamp, what went to the logs, and the mail.
std::string PollLine(const PollReport& report, KeptOutcomes& mail, size_t waitingLogLines);

// Under systemd the journal stamps every line, so ours would only repeat it.
bool UnderServiceManager();

} // namespace qova::cli
