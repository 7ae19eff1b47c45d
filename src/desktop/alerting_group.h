#pragma once

#include "engine/monitor_record.h"
#include "notify/notifier.h"

#include <QGroupBox>
#include <QString>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qova {
class SettingsStore;
}

namespace qova::desktop {

// The test notice on every channel set up in `values`: mail, webhook, desktop.
std::vector<ChannelResult> SendTestNoticeOnChannels(const MonitorRecord& values);

// The email setup's "Alerting" group: when to alert and recover, reminders,
// the reference address, desktop notifications and the webhook, with a
// "Send test notice" that tries every channel and shows how each did. It
// edits copies; the dialog's OK checks and stores them.
class AlertingGroup : public QGroupBox {
    Q_OBJECT

  public:
    // Sends the test notice with `values`; runs on a worker thread, so it must
    // own all it uses.
    using TestNoticeSender = std::function<std::vector<ChannelResult>(const MonitorRecord& values)>;

    // `mailValues` gives the mail settings as they stand in the dialog, for the
    // test notice; with an empty sender the button is not shown.
    AlertingGroup(const MonitorRecord& record, std::function<MonitorRecord()> mailValues,
                  QWidget* parent = nullptr,
                  TestNoticeSender sendTestNotice = SendTestNoticeOnChannels);

    // The first field whose text cannot be stored and why, after trimming the
    // addresses in place; null when all can.
    QLineEdit* Refusal(QString* message);
    // The group's values over `values`.
    void ValuesInto(MonitorRecord& values) const;
    // Into the record and section "Settings" of the store.
    void Store(MonitorRecord& record, SettingsStore& store) const;

    QPushButton* TestButton() const { return testButton_; }
    QLabel* TestStatus() const { return testStatus_; }

  private:
    void SendTestNotice();

    std::function<MonitorRecord()> mailValues_;
    TestNoticeSender sendTestNotice_;
    QSpinBox* confirm_ = nullptr;
    QSpinBox* recheck_ = nullptr;
    QSpinBox* recover_ = nullptr;
    QSpinBox* remind_ = nullptr;
    QLineEdit* reference_ = nullptr;
    QCheckBox* desktop_ = nullptr;
    QLineEdit* webhook_ = nullptr;
    QComboBox* format_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QLabel* testStatus_ = nullptr;
};

} // namespace qova::desktop
