/*
 * Builds the email setup's "Alerting" group from a MonitorRecord and writes it back. ValuesInto
 * copies the widgets over a record, Store also writes them to the "Settings" section, and Refusal
 * checks the two address fields before either is used. SendTestNotice merges the dialog's current
 * mail values with this group's values, runs the sender on a worker thread and then lists each
 * channel's outcome. SendTestNoticeOnChannels is the default sender and builds its own mailer,
 * webhook and desktop channels.
 */
#include "alerting_group.h"

#include "app/alerting_settings.h"
#include "app/settings_store.h"
#include "desktop_notifier.h"
#include "mail/smtp_mailer.h"
#include "mail/smtp_settings.h"
#include "notify/test_notice_channels.h"
#include "notify/webhook.h"
#include "send_off_thread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <memory>

namespace qova::desktop {
namespace {

constexpr char kSection[] = "Settings";

// An unknown setting gets the range 0..0; a stored value outside the range is clamped, so 500 with
// a range of 1..100 shows 100. The width fits five digits plus the arrows.
QSpinBox* Count(const char* setting, int value, QWidget* parent) {
    auto range = AlertingRange(setting).value_or(std::pair{0, 0});
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(setting));
    box->setRange(range.first, range.second);
    box->setValue(std::clamp(value, range.first, range.second));
    box->setMaximumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 48);
    return box;
}

QLineEdit* Address(const char* setting, const std::string& value, QWidget* parent) {
    auto* edit = new QLineEdit(QString::fromStdString(value), parent);
    edit->setObjectName(QString::fromLatin1(setting));
    edit->setPlaceholderText(QStringLiteral("http:// or https:// address, empty for none"));
    return edit;
}

} // namespace

// Every channel lives only for this call. The mail settings are copied into the lambda, while the
// webhook and desktop lambdas point at `values`, which is valid only until this function returns.
std::vector<ChannelResult> SendTestNoticeOnChannels(const MonitorRecord& values) {
    SmtpSettings settings = SmtpSettingsOf(values);
    SmtpMailer mailer([settings] { return settings; });
    WebhookNotifier webhook([&values] {
        return WebhookSettings{values.webhookUrl, values.webhookFormat};
    });
    DesktopNotifier desktop([&values] { return values.desktopNotify != 0; });
    return SendTestNoticeEverywhere(values, mailer, {&webhook, &desktop});
}

AlertingGroup::AlertingGroup(const MonitorRecord& record, std::function<MonitorRecord()> mailValues,
                             QWidget* parent, TestNoticeSender sendTestNotice)
    : QGroupBox(QStringLiteral("Alerting"), parent), mailValues_(std::move(mailValues)),
      sendTestNotice_(std::move(sendTestNotice)) {
    setObjectName(QStringLiteral("alerting"));
    // Each widget's object name is the settings key it is stored under.
    confirm_ = Count("ConfirmCount", record.confirmCount, this);
    recheck_ = Count("RecheckSeconds", record.recheckSeconds, this);
    recover_ = Count("RecoverCount", record.recoverCount, this);
    remind_ = Count("RemindHours", record.remindHours, this);
    reference_ = Address("ReferenceURL", record.referenceUrl, this);
    desktop_ = new QCheckBox(QStringLiteral("Show desktop notifications"), this);
    desktop_->setObjectName(QStringLiteral("DesktopNotify"));
    desktop_->setChecked(record.desktopNotify != 0);
    webhook_ = Address("WebhookURL", record.webhookUrl, this);
    format_ = new QComboBox(this);
    format_->setObjectName(QStringLiteral("WebhookFormat"));
    format_->addItems({QStringLiteral("json"), QStringLiteral("text")});
    // Any saved format other than "text" shows as "json", and Store writes it back that way.
    format_->setCurrentIndex(record.webhookFormat == "text" ? 1 : 0);

    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignRight); // as the email setup's other labels
    form->addRow(QStringLiteral("Alert after N failed polls in a row:"), confirm_);
    form->addRow(QStringLiteral("Recheck after N seconds:"), recheck_);
    form->addRow(QStringLiteral("Recover after N good polls:"), recover_);
    form->addRow(QStringLiteral("Remind every N hours (0 = never):"), remind_);
    form->addRow(QStringLiteral("Reference address:"), reference_);
    form->addRow(QString(), desktop_);
    auto* webhookRow = new QHBoxLayout;
    webhookRow->addWidget(webhook_, 1);
    webhookRow->addWidget(format_);
    form->addRow(QStringLiteral("Webhook address:"), webhookRow);

    testButton_ = new QPushButton(QStringLiteral("Send test notice"), this);
    testButton_->setObjectName(QStringLiteral("sendTestNotice"));
    // Not auto-default, so the test button never becomes the dialog's default button and never
    // takes the Enter key.
    testButton_->setAutoDefault(false);
    // Servers' words are shown as they came: never as rich text.
    testStatus_ = new QLabel(this);
    testStatus_->setObjectName(QStringLiteral("testNoticeStatus"));
    testStatus_->setTextFormat(Qt::PlainText);
    testStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testStatus_->setWordWrap(true);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(testButton_);
    testRow->addWidget(testStatus_, 1);
    form->addRow(testRow);
    // Without a sender the row is hidden, and SendTestNotice returns at once.
    testButton_->setVisible(static_cast<bool>(sendTestNotice_));
    testStatus_->setVisible(static_cast<bool>(sendTestNotice_));
    connect(testButton_, &QPushButton::clicked, this, &AlertingGroup::SendTestNotice);

    // Tab order follows the form top to bottom, chaining each widget to the next and ending with
    // the test button.
    QWidget* order[] = {confirm_, recheck_, recover_, remind_,    reference_,
                        desktop_, webhook_, format_,  testButton_};
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

// Both addresses are trimmed in place before they are checked, so the check and the stored value
// see the same text. The reference address is checked first, and the first refusal wins.
QLineEdit* AlertingGroup::Refusal(QString* message) {
    for (auto [edit, name] : {std::pair{reference_, "ReferenceURL"}, {webhook_, "WebhookURL"}}) {
        const QString trimmed = edit->text().trimmed();
        if (trimmed != edit->text()) {
            edit->setText(trimmed);
        }
        if (const char* refusal = AlertingTextRefusal(name, trimmed.toStdString())) {
            *message = QString::fromLatin1(refusal);
            return edit;
        }
    }
    return nullptr;
}

// Only the group's own fields are overwritten; the rest of `values`, such as the mail settings,
// stays as it was.
void AlertingGroup::ValuesInto(MonitorRecord& values) const {
    values.confirmCount = confirm_->value();
    values.recheckSeconds = recheck_->value();
    values.recoverCount = recover_->value();
    values.remindHours = remind_->value();
    values.referenceUrl = reference_->text().trimmed().toStdString();
    values.desktopNotify = desktop_->isChecked() ? 1 : 0;
    values.webhookUrl = webhook_->text().trimmed().toStdString();
    values.webhookFormat = format_->currentText().toStdString();
}

// The record is updated first, so the store receives exactly what the record now holds.
void AlertingGroup::Store(MonitorRecord& record, SettingsStore& store) const {
    ValuesInto(record);
    store.WriteProfileInt(kSection, "ConfirmCount", record.confirmCount);
    store.WriteProfileInt(kSection, "RecheckSeconds", record.recheckSeconds);
    store.WriteProfileInt(kSection, "RecoverCount", record.recoverCount);
    store.WriteProfileInt(kSection, "RemindHours", record.remindHours);
    store.WriteProfileString(kSection, "ReferenceURL", record.referenceUrl);
    store.WriteProfileInt(kSection, "DesktopNotify", record.desktopNotify);
    store.WriteProfileString(kSection, "WebhookURL", record.webhookUrl);
    store.WriteProfileString(kSection, "WebhookFormat", record.webhookFormat);
}

// Each channel may take as long as its time limits allow, so the notice goes
// off the window's thread; a dialog closed meanwhile never hears the outcome.
void AlertingGroup::SendTestNotice() {
    if (!sendTestNotice_) {
        return;
    }
    QString refused;
    // An address that would be refused is not tested: its field gets focus and the reason is shown
    // instead.
    if (QLineEdit* edit = Refusal(&refused)) {
        edit->setFocus();
        testStatus_->setText(refused);
        return;
    }
    // With no provider, the mail part runs on a default-constructed record.
    MonitorRecord values = mailValues_ ? mailValues_() : MonitorRecord{};
    // The group's unsaved edits overlay the mail values, so the test uses what the dialog shows
    // now.
    ValuesInto(values);
    // The button stays disabled until the result arrives, so sends cannot overlap.
    testButton_->setEnabled(false);
    testStatus_->setText(QStringLiteral("Sending..."));
    // The worker fills the shared vector and the completion reads it afterwards. The sender and
    // the values are copied so the worker owns them.
    auto results = std::make_shared<std::vector<ChannelResult>>();
    SendOffThread(
        this, [send = sendTestNotice_, values, results] { *results = send(values); },
        [this, results] {
            QStringList lines;
            for (const ChannelResult& result : *results) {
                lines << QString::fromStdString(ChannelResultText(result));
            }
            testStatus_->setText(lines.join(QLatin1Char('\n')));
            testButton_->setEnabled(true);
        });
}

} // namespace qova::desktop
