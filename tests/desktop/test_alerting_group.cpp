// The email setup's "Alerting" group: its values stored on OK with the checks
// of `config set`, and "Send test notice" showing each channel's result.
#include "alerting_group.h"

#include "app/record_settings.h"
#include "app/settings_store.h"
#include "dialog_hooks.h"
#include "email_setup_dialog.h"
#include "support/temp_dir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using namespace qova;
using namespace qova::desktop;

// Tests the Alerting group inside the email setup dialog: storing its values on OK, and reporting
// each channel's result from the test-notice button.
class TestAlertingGroup : public QObject {
    Q_OBJECT

  private slots:
    // Sets each alerting control through its object name, then accepts twice. The first accept has
    // a webhook without a scheme: it must show the given message, leave the dialog open and store
    // nothing. The second, with valid values, must store every value and copy them into the
    // record.
    void okStoresEveryAlertingValue() {
        test::TempDir dir;
        SettingsStore store(dir.File("settings.db"));
        MonitorRecord record;
        record.alertRecipient = record.recoveryRecipient = record.returnAddress = "ops@test";
        record.smtpServer = "mail.test";
        CEmailSetupDlg dialog(record, store);
        auto* group = dialog.findChild<AlertingGroup*>();
        QVERIFY(group);
        group->findChild<QSpinBox*>("ConfirmCount")->setValue(3);
        group->findChild<QSpinBox*>("RecheckSeconds")->setValue(20);
        group->findChild<QSpinBox*>("RecoverCount")->setValue(2);
        group->findChild<QSpinBox*>("RemindHours")->setValue(4);
        group->findChild<QCheckBox*>("DesktopNotify")->setChecked(false);
        group->findChild<QComboBox*>("WebhookFormat")->setCurrentIndex(1);
        auto* webhook = group->findChild<QLineEdit*>("WebhookURL");
        auto* reference = group->findChild<QLineEdit*>("ReferenceURL");

        // A webhook that is no web address keeps the dialog open, its field in focus.
        webhook->setText(QStringLiteral("hooks.example/notify"));
        // Queues one answer for the message box expected next. TakeShown then returns the texts of
        // the boxes that were shown.
        MessageBoxes::SetNextAnswers({true});
        dialog.accept();
        // 0 is QDialog::Rejected's value: the dialog did not accept.
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(MessageBoxes::TakeShown(),
                 QStringList{QStringLiteral("Please enter an address that begins with http:// or "
                                            "https://, or nothing to turn it off.")});
        // The -1 default shows that ConfirmCount was never written by the refused accept.
        QCOMPARE(store.GetProfileInt("Settings", "ConfirmCount", -1), -1);

        // The surrounding spaces are removed before storing, as the check on webhookUrl below
        // shows.
        webhook->setText(QStringLiteral(" https://hooks.example/notify "));
        reference->setText(QStringLiteral("http://reference.example/"));
        dialog.accept();
        QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
        MonitorRecord stored;
        LoadAlertingSettings(stored, store);
        QCOMPARE(stored.confirmCount, 3);
        QCOMPARE(stored.recheckSeconds, 20);
        QCOMPARE(stored.recoverCount, 2);
        QCOMPARE(stored.remindHours, 4);
        // The unchecked box is stored as 0, and format index 1 as "text".
        QCOMPARE(stored.desktopNotify, 0);
        QCOMPARE(stored.webhookUrl, std::string("https://hooks.example/notify"));
        QCOMPARE(stored.webhookFormat, std::string("text"));
        QCOMPARE(stored.referenceUrl, std::string("http://reference.example/"));
        QCOMPARE(record.confirmCount, 3); // the record takes them too
    }

    void testNoticeShowsEachChannel() {
        MonitorRecord record;
        record.webhookUrl = "http://hooks.example/";
        MonitorRecord sent;
        // The group gets the record, a lambda supplying the mail values, a null argument, and a
        // sender that records the values it receives and returns three canned results.
        AlertingGroup group(
            record,
            [] {
                MonitorRecord mail;
                mail.smtpServer = "mail.test";
                mail.alertRecipient = "ops@test";
                return mail;
            },
            nullptr,
            [&sent](const MonitorRecord& values) {
                sent = values;
                return std::vector<ChannelResult>{{NoticeKind::Test, "mail", true, {}},
                                                  {NoticeKind::Test, "webhook", false, "HTTP 500"},
                                                  {NoticeKind::Test, "desktop", true, {}}};
            });
        group.findChild<QSpinBox*>("ConfirmCount")->setValue(2);
        // The test waits for the button to be enabled again before reading the status text.
        group.TestButton()->click();
        QTRY_VERIFY(group.TestButton()->isEnabled());
        // One line per result in the order returned. A failed channel shows its detail in
        // parentheses.
        QCOMPARE(group.TestStatus()->text(),
                 QStringLiteral("mail: sent\nwebhook: failed (HTTP 500)\ndesktop: delivered"));
        // The values as they stand in the dialog, not as stored.
        QCOMPARE(sent.smtpServer, std::string("mail.test"));
        QCOMPARE(sent.webhookUrl, std::string("http://hooks.example/"));
        // smtpServer comes from the mail lambda, webhookUrl from the record, and confirmCount from
        // the spin box edited just before.
        QCOMPARE(sent.confirmCount, 2);
    }
};

QTEST_MAIN(TestAlertingGroup)
#include "test_alerting_group.moc"
