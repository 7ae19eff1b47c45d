/*
 * Drives the email setup dialog through its own widgets, with a fresh temporary settings store and
 * an empty monitor record for each test. Fields are found by their control IDs and filled by
 * moving the focus first and then typing, so the dialog sees the same focus changes a user would
 * make. Message boxes are read back from the MessageBoxes hooks instead of being shown. A scripted
 * local server plays the SMTP side of the test mail. The tests check four things: which fields are
 * copied while typing, what OK refuses, what Cancel and OK write to the store and the record, and
 * what the test mail button reports.
 */
#include "app/settings_store.h"
#include "dialog_hooks.h"
#include "email_setup_dialog.h"
#include "ids.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace qova;
using namespace qova::desktop;

// QTest::addColumn and QFETCH carry column values as QVariant, so the vector of server steps needs
// a declared metatype to be used as a data column.
Q_DECLARE_METATYPE(std::vector<qova::test::Step>)

namespace {

// The nine keys the dialog writes under "Settings". Each is read back with a "none" default, so a
// key that was never written shows up as "none".
const char* const kNames[] = {"SMTPName", "SMTPEmail", "SMTPUsername", "SMTPPassword", "SMTP",
                              "SMTPAuth", "SMTPAlert", "SMTPRecovery", "SMTPWarn"};

// The template type must match the widget behind the ID; findChild returns nullptr for a child of
// another type, and callers dereference the result directly.
template <typename T = QLineEdit> T* Control(QDialog& dialog, int id) {
    return dialog.findChild<T*>(CEmailSetupDlg::ControlName(id));
}

// Matches the exact caption and returns the first hit in findChildren order, or nullptr if no
// button has that text.
QPushButton* Button(QDialog& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// As the user does it: turn to the field, then type.
void Type(QDialog& dialog, int id, const QString& text) {
    QLineEdit* edit = Control(dialog, id);
    edit->setFocus();
    edit->setText(text);
}

// Focus events, and so the touched flags, need an active window.
bool ShowActive(QDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    // Returns false if activation times out; callers QVERIFY it, so a test fails here instead of
    // later on focus checks that would never fire.
    return QTest::qWaitForWindowActive(&dialog);
}

} // namespace

// Each slot gets a new store and record from init and loses them in cleanup; the dialog under test
// holds the record and the store for its whole life.
class TestEmailSetupDialog : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void copyAsYouType_data();
    void copyAsYouType();
    void validation_data();
    void validation();
    void cancelChangesNothing();
    void okWritesTheNineValues();
    void testMailShowsTheOutcome_data();
    void testMailShowsTheOutcome();

  private:
    // Owns the temporary folder that holds settings.db; cleanup resets store_ first, so the store
    // is destroyed while its folder still exists.
    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<SettingsStore> store_;
    // Passed to every dialog; tests compare its fields after OK, Cancel or a test send to see what
    // the dialog changed.
    MonitorRecord record_;
};

void TestEmailSetupDialog::init() {
    dir_ = std::make_unique<test::TempDir>();
    store_ = std::make_unique<SettingsStore>(dir_->File("settings.db"));
    record_ = MonitorRecord{};
    // Drops boxes recorded by an earlier test, so TakeShown later returns only this test's
    // messages.
    MessageBoxes::TakeShown();
}

void TestEmailSetupDialog::cleanup() {
    // Clears answers a test queued but did not use, so they cannot answer a box in the next test.
    MessageBoxes::SetNextAnswers({});
    store_.reset();
    dir_.reset();
}

void TestEmailSetupDialog::copyAsYouType_data() {
    QTest::addColumn<QString>("storedRecovery");
    QTest::addColumn<QString>("storedReturn");
    QTest::addColumn<int>("visited"); // the field given the focus between two bursts of typing
    QTest::addColumn<QString>("recovery");
    QTest::addColumn<QString>("returnAddress");
    QTest::newRow("fresh: both follow") << ""
                                        << "" << 0 << "ann@x.org"
                                        << "ann@x.org";
    QTest::newRow("tabbing into recovery stops it") << ""
                                                    << "" << ids::kEmailRecoveryRecipient << "ann@"
                                                    << "ann@x.org";
    QTest::newRow("turning to return stops it") << ""
                                                << "" << ids::kEmailReturnAddress << "ann@x.org"
                                                << "ann@";
    QTest::newRow("stored values stay") << "rec@y"
                                        << "ret@y" << 0 << "rec@y"
                                        << "ret@y";
}

void TestEmailSetupDialog::copyAsYouType() {
    QFETCH(QString, storedRecovery);
    QFETCH(QString, storedReturn);
    QFETCH(int, visited);
    QFETCH(QString, recovery);
    QFETCH(QString, returnAddress);
    record_.recoveryRecipient = storedRecovery.toStdString();
    record_.returnAddress = storedReturn.toStdString();
    CEmailSetupDlg dialog(record_, *store_);
    QVERIFY(ShowActive(dialog));
    QLineEdit* alert = Control(dialog, ids::kEmailAlertRecipient);
    // The dialog must open with the alert field focused, because keyClicks below types into it
    // without setting the focus.
    QCOMPARE(dialog.focusWidget(), alert);

    // keyClicks sends real key events, unlike setText in Type, so the dialog sees user edits.
    QTest::keyClicks(alert, "ann@");
    if (visited != 0) {
        if (visited == ids::kEmailRecoveryRecipient) {
            // Tab must move from the alert field straight to the recovery field; the comparison
            // below checks this tab order. The return field is reached by setFocus instead.
            QTest::keyClick(alert, Qt::Key_Tab);
        } else {
            Control(dialog, visited)->setFocus();
        }
        // Confirms the focus really moved; without this, a missed focus change would make the rows
        // with a visited field look like the "fresh" row.
        QCOMPARE(dialog.focusWidget(), Control(dialog, visited));
        alert->setFocus();
    }
    QTest::keyClicks(alert, "x.org");
    QCOMPARE(Control(dialog, ids::kEmailRecoveryRecipient)->text(), recovery);
    QCOMPARE(Control(dialog, ids::kEmailReturnAddress)->text(), returnAddress);
}

// focus and focusText name the field that should get the focus after a refusal and its text at
// that point. "alert of blanks" expects "", and " ; , " becomes "; ,", so the dialog trims outer
// blanks in the field itself. "first failure only" has an empty alert, an empty server and letters
// as the threshold, yet expects only the alert message, so checking stops at the first failing
// field. The threshold range is inclusive: 0 and 999999 pass, -1 and 1000000 do not, and a value
// beyond int gets the range message, not the integer message.
void TestEmailSetupDialog::validation_data() {
    QTest::addColumn<QString>("alert");
    QTest::addColumn<QString>("recovery");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<int>("focus");
    QTest::addColumn<QString>("focusText");

    const QString notInteger = "Please enter an integer.";
    const QString outOfRange = "Please enter an integer between 0 and 999999.";
    // A lambda without a trailing return type would return the row by value, so it returns a
    // pointer that each row dereferences before chaining values.
    auto row = [](const char* name) { return &QTest::newRow(name); };
    *row("alert of blanks") << "   "
                            << "r@x"
                            << "f@x"
                            << "mail"
                            << "5"
                            << "Please enter an email address for the recipient of QOVA alerts."
                            << ids::kEmailAlertRecipient << "";
    *row("recovery empty")
        << "a@x"
        << ""
        << "f@x"
        << "mail"
        << "5"
        << "Please enter an email address for the recipient of QOVA recovery notices."
        << ids::kEmailRecoveryRecipient << "";
    *row("return of a tab")
        << "a@x"
        << "r@x"
        << "\t"
        << "mail"
        << "5"
        << "Please enter a return email address in case some notices are undeliverable."
        << ids::kEmailReturnAddress << "";
    *row("control character inside an address")
        << "a@x\r\nBcc: eve@y"
        << "r@x"
        << "f@x"
        << "mail"
        << "5"
        << "Please enter the text without control characters." << ids::kEmailAlertRecipient
        << "a@x\r\nBcc: eve@y";
    *row("recipients of separators only")
        << "a@x"
        << " ; , "
        << "f@x"
        << "mail"
        << "5"
        << "Please enter an email address for the recipient of QOVA recovery notices."
        << ids::kEmailRecoveryRecipient << "; ,";
    *row("port beyond 65535") << "a@x"
                              << "r@x"
                              << "f@x"
                              << "mail:65536"
                              << "5"
                              << "Please enter the SMTP server as host, host:port or [IPv6]:port, "
                                 "with a port from 1 to 65535."
                              << ids::kEmailServer << "mail:65536";
    *row("server empty") << "a@x"
                         << "r@x"
                         << "f@x"
                         << " "
                         << "5"
                         << "Please enter the host name or IP of your SMTP server, if you do not "
                            "know it, consult your system administrator."
                         << ids::kEmailServer << "";
    *row("first failure only") << ""
                               << "r@x"
                               << "f@x"
                               << ""
                               << "x"
                               << "Please enter an email address for the recipient of QOVA alerts."
                               << ids::kEmailAlertRecipient << "";
    *row("letters") << "a@x"
                    << "r@x"
                    << "f@x"
                    << "mail"
                    << "abc" << notInteger << ids::kEmailThreshold << "abc";
    *row("empty threshold") << "a@x"
                            << "r@x"
                            << "f@x"
                            << "mail"
                            << "" << notInteger << ids::kEmailThreshold << "";
    *row("fraction") << "a@x"
                     << "r@x"
                     << "f@x"
                     << "mail"
                     << "12.5" << notInteger << ids::kEmailThreshold << "12.5";
    *row("1000000") << "a@x"
                    << "r@x"
                    << "f@x"
                    << "mail"
                    << "1000000" << outOfRange << ids::kEmailThreshold << "1000000";
    *row("-1") << "a@x"
               << "r@x"
               << "f@x"
               << "mail"
               << "-1" << outOfRange << ids::kEmailThreshold << "-1";
    *row("beyond any int") << "a@x"
                           << "r@x"
                           << "f@x"
                           << "mail"
                           << "99999999999999999999" << outOfRange << ids::kEmailThreshold
                           << "99999999999999999999";
    *row("0") << "a@x"
              << "r@x"
              << "f@x"
              << "mail"
              << "0"
              << "" << 0 << "";
    *row("999999") << "a@x"
                   << "r@x"
                   << "f@x"
                   << "mail"
                   << "999999"
                   << "" << 0 << "";
    *row("blanks round the number") << "a@x"
                                    << "r@x"
                                    << "f@x"
                                    << "mail"
                                    << " 42 "
                                    << "" << 0 << "";
}

void TestEmailSetupDialog::validation() {
    QFETCH(QString, alert);
    QFETCH(QString, recovery);
    QFETCH(QString, from);
    QFETCH(QString, server);
    QFETCH(QString, threshold);
    QFETCH(QString, message);
    QFETCH(int, focus);
    QFETCH(QString, focusText);
    CEmailSetupDlg dialog(record_, *store_);
    QVERIFY(ShowActive(dialog));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    Type(dialog, ids::kEmailAlertRecipient, alert);
    Type(dialog, ids::kEmailRecoveryRecipient, recovery);
    Type(dialog, ids::kEmailReturnAddress, from);
    Type(dialog, ids::kEmailServer, server);
    Type(dialog, ids::kEmailThreshold, threshold);
    // Queues positive answers for any boxes that ask a question, so a question cannot block or
    // refuse the OK press.
    MessageBoxes::SetNextAnswers({true, true, true});

    QTest::mouseClick(Button(dialog, "OK"), Qt::LeftButton);

    if (message.isEmpty()) {
        QVERIFY(MessageBoxes::TakeShown().isEmpty());
        QCOMPARE(accepted.count(), 1);
        // The -7 default makes a missing SMTPWarn fail even for the "0" row; " 42 " must be stored
        // as 42, the trimmed value.
        QCOMPARE(store_->GetProfileInt("Settings", "SMTPWarn", -7), threshold.trimmed().toInt());
        return;
    }
    // Exactly one box must appear, holding the expected text.
    QCOMPARE(MessageBoxes::TakeShown(), QStringList{message});
    QCOMPARE(accepted.count(), 0);
    QVERIFY(dialog.isVisible());
    // After a refusal the focus moves to the offending field, so the user can correct it directly.
    QCOMPARE(dialog.focusWidget(), Control(dialog, focus));
    QCOMPARE(Control(dialog, focus)->text(), focusText);
    // A refusal writes nothing, so SMTPAlert is still absent.
    QCOMPARE(store_->GetProfileString("Settings", "SMTPAlert", "none"), std::string("none"));
}

void TestEmailSetupDialog::cancelChangesNothing() {
    record_.alertRecipient = "a@x";
    record_.smtpServer = "mail";
    // A copy taken before the dialog opens, to compare against after Cancel, because the dialog
    // holds record_ itself.
    const MonitorRecord before = record_;
    CEmailSetupDlg dialog(record_, *store_);
    QVERIFY(ShowActive(dialog));
    for (int id :
         {ids::kEmailAlertRecipient, ids::kEmailRecoveryRecipient, ids::kEmailReturnAddress,
          ids::kEmailServer, ids::kEmailThreshold, ids::kEmailUserName, ids::kEmailPassword}) {
        Type(dialog, id, "changed");
    }
    // Toggles authentication as well, so Cancel must also undo a checkbox change.
    QTest::mouseClick(Control<QCheckBox>(dialog, ids::kEmailAuthCheck), Qt::LeftButton);
    QTest::mouseClick(Button(dialog, "Cancel"), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(record_.alertRecipient, before.alertRecipient);
    QCOMPARE(record_.recoveryRecipient, before.recoveryRecipient);
    QCOMPARE(record_.smtpServer, before.smtpServer);
    QCOMPARE(record_.smtpAuth, before.smtpAuth);
    QCOMPARE(record_.slowThreshold, before.slowThreshold);
    for (const char* name : kNames) {
        QCOMPARE(store_->GetProfileString("Settings", name, "none"), std::string("none"));
    }
}

// Starts with an empty name and authentication on. After the box is cleared and the fields are
// filled, OK must store "QOVA" as the name, auth 0, the login unchanged (blanks in the password
// included) and trimmed addresses and server, both in the store and in record_.
void TestEmailSetupDialog::okWritesTheNineValues() {
    record_.smtpName = "";
    record_.smtpAuth = 1;
    record_.smtpUsername = "user";
    record_.smtpPassword = " pass word ";
    CEmailSetupDlg dialog(record_, *store_);
    QVERIFY(ShowActive(dialog));
    // smtpAuth 1 in the record enables the login fields when the dialog opens.
    QVERIFY(Control(dialog, ids::kEmailUserName)->isEnabled());

    // Clearing the box disables the login fields but keeps their texts.
    QTest::mouseClick(Control<QCheckBox>(dialog, ids::kEmailAuthCheck), Qt::LeftButton);
    for (int id : {ids::kEmailUserName, ids::kEmailPassword}) {
        QVERIFY(!Control(dialog, id)->isEnabled());
    }
    for (int id : {ids::kEmailUserNameLabel, ids::kEmailPasswordLabel}) {
        QVERIFY(!Control<QLabel>(dialog, id)->isEnabled());
    }

    Type(dialog, ids::kEmailAlertRecipient, "  ann@x.org; \"Ops, Team\" <ops@x.org>  ");
    Type(dialog, ids::kEmailRecoveryRecipient, " rec@x.org ");
    Type(dialog, ids::kEmailReturnAddress, "\tqova@x.org ");
    Type(dialog, ids::kEmailServer, " mail.x.org:587 ");
    Type(dialog, ids::kEmailThreshold, "2500");
    QTest::mouseClick(Button(dialog, "OK"), Qt::LeftButton);
    QVERIFY(MessageBoxes::TakeShown().isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // Blanks round the addresses and the server are gone, a list of recipients
    // is kept as typed, and so is the login.
    QCOMPARE(Control(dialog, ids::kEmailServer)->text(), QString("mail.x.org:587"));
    // The seven string keys; SMTPAuth and SMTPWarn are checked as integers below.
    const std::pair<const char*, std::string> expected[] = {
        {"SMTPName", "QOVA"},          {"SMTPEmail", "qova@x.org"},
        {"SMTPUsername", "user"},      {"SMTPPassword", " pass word "},
        {"SMTP", "mail.x.org:587"},    {"SMTPAlert", "ann@x.org; \"Ops, Team\" <ops@x.org>"},
        {"SMTPRecovery", "rec@x.org"},
    };
    for (const auto& [name, value] : expected) {
        QCOMPARE(QString::fromStdString(store_->GetProfileString("Settings", name, "none")),
                 QString::fromStdString(value));
    }
    // 0 because the checkbox was cleared, even though the login texts are still stored.
    QCOMPARE(store_->GetProfileInt("Settings", "SMTPAuth", -1), 0);
    QCOMPARE(store_->GetProfileInt("Settings", "SMTPWarn", -1), 2500);
    QCOMPARE(record_.smtpName, std::string("QOVA"));
    QCOMPARE(record_.returnAddress, std::string("qova@x.org"));
    QCOMPARE(record_.smtpUsername, std::string("user"));
    QCOMPARE(record_.smtpPassword, std::string(" pass word "));
    QCOMPARE(record_.smtpServer, std::string("mail.x.org:587"));
    QCOMPARE(record_.smtpAuth, 0);
    QCOMPARE(record_.alertRecipient, std::string("ann@x.org; \"Ops, Team\" <ops@x.org>"));
    QCOMPARE(record_.recoveryRecipient, std::string("rec@x.org"));
    QCOMPARE(record_.slowThreshold, 2500);
}

void TestEmailSetupDialog::testMailShowsTheOutcome_data() {
    using test::Step;
    QTest::addColumn<std::vector<Step>>("script");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<QString>("status");
    // The server greets, answers the client's first line with 250, answers the next line with 250
    // ok, and then reads the first RCPT TO. The transcript check in the test confirms that MAIL
    // FROM and RCPT TO are the last two lines read.
    const std::vector<Step> greetAndHelo = {Step::Send("220 mx\r\n"), Step::ReadLine(),
                                            Step::Send("250 mx\r\n"), Step::ReadLine(),
                                            Step::Send("250 ok\r\n"), Step::ReadLine()};
    std::vector<Step> refused = greetAndHelo;
    for (Step step : {Step::Send("550-5.1.1 <ann@x.org>\r\n550 no such user\r\n"), Step::ReadLine(),
                      Step::Send("250 reset\r\n"), Step::ReadLine(), Step::Send("221 bye\r\n")}) {
        refused.push_back(step);
    }
    // The recipient is accepted, 354 answers the next line, and the body is read up to the SMTP
    // end-of-data line "\r\n.\r\n" before 250 queued and 221.
    std::vector<Step> accepted = greetAndHelo;
    for (Step step : {Step::Send("250 ok\r\n"), Step::ReadLine(), Step::Send("354 go\r\n"),
                      Step::ReadUntil("\r\n.\r\n"), Step::Send("250 queued\r\n"), Step::ReadLine(),
                      Step::Send("221 bye\r\n")}) {
        accepted.push_back(step);
    }
    // Two recipients: the first RCPT TO gets 550, the second 250, and then the message is sent.
    // The status says "sent" and names the refused address with its reply.
    std::vector<Step> oneOfTwo = greetAndHelo;
    for (Step step :
         {Step::Send("550 no such user\r\n"), Step::ReadLine(), Step::Send("250 ok\r\n"),
          Step::ReadLine(), Step::Send("354 go\r\n"), Step::ReadUntil("\r\n.\r\n"),
          Step::Send("250 queued\r\n"), Step::ReadLine(), Step::Send("221 bye\r\n")}) {
        oneOfTwo.push_back(step);
    }
    QTest::newRow("recipient refused")
        << refused << "ann@x.org"
        << "failed at RCPT TO: 550-5.1.1 <ann@x.org> 550 no such user";
    QTest::newRow("accepted") << accepted << "ann@x.org"
                              << "sent";
    QTest::newRow("one of two refused") << oneOfTwo << "ann@x.org, bob@x.org"
                                        << "sent; refused: ann@x.org (550 no such user)";
}

// The button sends the test notice through the values in the dialog, not
// the stored ones, and accepting nothing.
void TestEmailSetupDialog::testMailShowsTheOutcome() {
    QFETCH(std::vector<test::Step>, script);
    QFETCH(QString, alert);
    QFETCH(QString, status);
    {
        // With an empty fourth argument the test mail button must stay hidden. The block destroys
        // this dialog before the real one opens.
        CEmailSetupDlg withoutSender(record_, *store_, nullptr, {});
        QVERIFY(ShowActive(withoutSender));
        QVERIFY(!Control<QPushButton>(withoutSender, ids::kEmailSendTestMail)->isVisible());
    }

    // Listens on a local port and plays the row's script to the connection.
    test::ScriptedServer server(script);
    record_.alertRecipient = "ann@x.org";
    record_.recoveryRecipient = "rec@x.org";
    record_.smtpServer = "127.0.0.1:1"; // replaced in the dialog before the send
    CEmailSetupDlg dialog(record_, *store_);
    QVERIFY(ShowActive(dialog));
    auto* send = Control<QPushButton>(dialog, ids::kEmailSendTestMail);
    QVERIFY(send->isVisible());
    Type(dialog, ids::kEmailReturnAddress, "qova@x.org");
    Type(dialog, ids::kEmailAlertRecipient, alert);
    Type(dialog, ids::kEmailRecoveryRecipient, "rec@x.org");
    Type(dialog, ids::kEmailServer, QString(" 127.0.0.1:%1 ").arg(server.Port()));

    QTest::mouseClick(send, Qt::LeftButton);
    // The button is disabled at once while the send runs, and enabled again once the status shows
    // the outcome.
    QVERIFY(!send->isEnabled());
    // The send finishes asynchronously, so this keeps the event loop running for up to 10 s until
    // the status label matches.
    QTRY_COMPARE_WITH_TIMEOUT(Control<QLabel>(dialog, ids::kEmailTestMailStatus)->text(), status,
                              10000);
    QVERIFY(send->isEnabled());
    // The envelope uses the return address and the first recipient typed in the dialog.
    QVERIFY(QString::fromStdString(server.Transcript())
                .contains("MAIL FROM:<qova@x.org>\r\nRCPT TO:<ann@x.org>\r\n"));

    // The dialog stays open, nothing is stored, and record_ keeps its old server, so a test send
    // applies none of the values.
    QVERIFY(dialog.isVisible());
    QCOMPARE(store_->GetProfileString("Settings", "SMTP", "none"), std::string("none"));
    QCOMPARE(record_.smtpServer, std::string("127.0.0.1:1"));
}

QTEST_MAIN(TestEmailSetupDialog)
#include "test_email_setup_dialog.moc"
