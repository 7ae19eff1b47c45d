/*
 * Tests the tell-a-friend dialog through its widgets, its static TellAFriend command and its
 * SendAndRemember method, with a fake mailer recording each message and a temporary settings store
 * holding what is remembered. Message boxes are answered from a queue and their texts collected,
 * so each test checks exactly which prompts appeared. RunCommand queues a zero-delay timer before
 * calling the blocking command, so the callback acts on the dialog while it is open. The
 * LastFriend values stored by one send fill the next dialog's fields, and data-driven tests cover
 * the order of the OK checks and the footer rule.
 */
#include "dialog_hooks.h"
#include "support/temp_dir.h"
#include "tell_friend_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

using namespace qova;
using namespace qova::desktop;

namespace {

// One recorded SendMail call, holding the four arguments as the dialog passed them.
struct SentMail {
    std::string sender, recipient, subject, body;
};

// Records every call before returning the configured result, so a failed send still shows up in
// `sent` and the tests can check what was attempted.
class FakeMailer : public Mailer {
  public:
    explicit FakeMailer(bool accepts = true) : accepts_(accepts) {}
    bool SendMail(const std::string& sender, const std::string& recipient,
                  const std::string& subject, const std::string& body) override {
        sent.push_back({sender, recipient, subject, body});
        return accepts_;
    }
    std::vector<SentMail> sent;

  private:
    bool accepts_;
};

// The exact text expected after a body that does not mention the page: three CRLF pairs, a rule of
// 62 '=' and the link line; tests compare text plus this footer byte for byte.
const std::string kFooter =
    "\r\n\r\n\r\n" + std::string(62, '=') + "\r\nCheck out QOVA at http://www.halvorind.com/qova/";

// The return address seeds the From field on first use, as firstUseShowsTheDefaults checks.
MonitorRecord RecordWithReturnAddress() {
    MonitorRecord record;
    record.returnAddress = "me@example.org";
    return record;
}

// Runs the command with `act` working on the dialog once it is shown.
void RunCommand(const MonitorRecord& record, SettingsStore& store, Mailer& mailer,
                std::function<void(CTellFriendDlg&)> act) {
    // Checked after TellAFriend returns, so a callback that never ran, or left early through a
    // failed QVERIFY, fails the test.
    bool acted = false;
    // The zero timer fires on the next event-loop turn, which comes while TellAFriend keeps the
    // dialog open; the QVERIFY below fails if no dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        // qobject_cast yields null when the active modal widget is anything else, such as a
        // message box.
        auto* dialog = qobject_cast<CTellFriendDlg*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        act(*dialog);
        acted = true;
        if (dialog->isVisible()) {
            dialog->reject(); // a failed check above must not leave the test hanging
        }
    });
    // Returns only once the dialog has closed, by OK, Cancel or the reject above.
    CTellFriendDlg::TellAFriend(record, store, mailer, nullptr);
    QVERIFY(acted);
}

} // namespace

class TellFriendDialogTest : public QObject {
    Q_OBJECT

  private slots:
    // Message boxes are answered, never shown; each test reads the texts it caused.
    void init() {
        // Discards texts left by an earlier test and queues two yes answers for any boxes this one
        // raises.
        MessageBoxes::TakeShown();
        MessageBoxes::SetNextAnswers({true, true});
    }

    void firstUseShowsTheDefaults() {
        test::TempDir dir;
        SettingsStore store(dir.File("settings.db"));
        // A fresh store has no remembered values, so every field comes from the defaults and the
        // record.
        CTellFriendDlg dialog(RecordWithReturnAddress(), store);
        QCOMPARE(dialog.FromEdit()->text(), QString("me@example.org"));
        QCOMPARE(dialog.SubjectEdit()->text(), QString("Check out QOVA!"));
        QVERIFY(dialog.ToEdit()->text().isEmpty());
        QCOMPARE(dialog.focusWidget(), dialog.ToEdit());
        QCOMPARE(dialog.BodyEdit()->toPlainText(),
                 QString("Hey,\n\n"
                         "Check out this new website monitor. It's pretty simple, but it does a "
                         "great job.\n\n"
                         "It can monitor your website and send you email alerts if the website "
                         "becomes unreachable, or if it returns an invalid response, it can even "
                         "send a warning if the site becomes too slow.\n\n"
                         "You can download it at: http://www.halvorind.com/qova/\n\n"
                         "Anyway, check it out and let me know what you think.\n\n"
                         "See ya!"));
    }

    // Each row leaves an earlier field valid and a later one failing, so the single message shows
    // which check runs first; focusField indexes the fields array below, and -1 is never used as
    // an index because an empty message returns first.
    void okChecksTheFieldsInOrder_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<int>("focusField");  // 0 from, 1 to, 2 subject, 3 body
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << ""
                                   << "Please enter your email address" << 0;
        // Whitespace-only From counts as empty, so the check trims before testing.
        QTest::newRow("blank from") << "  \t "
                                    << "f@x.org"
                                    << "s"
                                    << "b"
                                    << "Please enter your email address" << 0;
        // To, subject and body are all empty here, yet only the To message is expected: checking
        // stops at the first failing field.
        QTest::newRow("no friend") << "me@x.org"
                                   << " "
                                   << ""
                                   << ""
                                   << "Please enter your friend's email address" << 1;
        QTest::newRow("no subject") << "me@x.org"
                                    << "f@x.org"
                                    << ""
                                    << "b"
                                    << "Please enter the email's subject" << 2;
        QTest::newRow("blank body") << "me@x.org"
                                    << "f@x.org"
                                    << "s"
                                    << " \n\n "
                                    << "Please enter the email's body" << 3;
        // Spaces around From pass the check, and the field keeps them afterwards.
        QTest::newRow("blanks round text") << " me@x.org "
                                           << "f@x.org"
                                           << "s"
                                           << "b"
                                           << "" << -1;
    }

    void okChecksTheFieldsInOrder() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QString, message);
        QFETCH(int, focusField);
        test::TempDir dir;
        SettingsStore store(dir.File("settings.db"));
        CTellFriendDlg dialog(RecordWithReturnAddress(), store);
        dialog.show();
        dialog.FromEdit()->setText(from);
        dialog.ToEdit()->setText(to);
        dialog.SubjectEdit()->setText(subject);
        dialog.BodyEdit()->setPlainText(body);
        // A failing check shows one message box and leaves the dialog open with focus on the
        // failing field.
        dialog.OkButton()->click();

        if (message.isEmpty()) {
            QCOMPARE(MessageBoxes::TakeShown(), QStringList());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.FromEdit()->text(), from); // trimmed for the check only
            return;
        }
        QCOMPARE(MessageBoxes::TakeShown(), QStringList{message});
        QVERIFY(dialog.isVisible());
        // Ordered to match the focusField column: 0 From, 1 To, 2 Subject, 3 Body.
        QWidget* fields[] = {dialog.FromEdit(), dialog.ToEdit(), dialog.SubjectEdit(),
                             dialog.BodyEdit()};
        QCOMPARE(dialog.focusWidget(), fields[focusField]);
    }

    void footerOnlyWhenTheBodyDoesNotMentionThePage_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("footer");
        // The default body already holds the page link, so no footer is added.
        QTest::newRow("default body") << QString::fromStdString(DefaultFriendBody()) << false;
        // A different scheme and a missing www label still count as mentioning the page.
        QTest::newRow("other scheme and host label")
            << "see https://halvorind.com/qova/ now" << false;
        QTest::newRow("no mention") << "Try it!" << true;
        // The host alone, without the qova path, does not count, so the footer is added.
        QTest::newRow("host without the path") << "www.halvorind.com" << true;
    }

    void footerOnlyWhenTheBodyDoesNotMentionThePage() {
        QFETCH(QString, body);
        QFETCH(bool, footer);
        std::string text = body.toStdString();
        // FriendMailBody returns the text unchanged or with kFooter appended, never otherwise
        // altered for these inputs.
        QCOMPARE(FriendMailBody(text), footer ? text + kFooter : text);
    }

    void defaultBodyIsSentAsItIs() {
        test::TempDir dir;
        SettingsStore store(dir.File("settings.db"));
        FakeMailer mailer;
        RunCommand(RecordWithReturnAddress(), store, mailer, [](CTellFriendDlg& dialog) {
            dialog.FromEdit()->setText(" me@example.org ");
            dialog.ToEdit()->setText("friend@example.net");
            dialog.OkButton()->click();
        });
        QCOMPARE(mailer.sent.size(), size_t(1));
        // The sender keeps its surrounding spaces; trimming applies to the OK check only.
        QCOMPARE(mailer.sent[0].sender, std::string(" me@example.org "));
        QCOMPARE(mailer.sent[0].recipient, std::string("friend@example.net"));
        QCOMPARE(mailer.sent[0].subject, std::string("Check out QOVA!"));
        // The default body goes out without a footer because it mentions the page.
        QCOMPARE(mailer.sent[0].body, DefaultFriendBody());
        QCOMPARE(MessageBoxes::TakeShown(), QStringList());
    }

    void editedBodyGetsTheFooterButIsStoredWithout() {
        test::TempDir dir;
        SettingsStore store(dir.File("settings.db"));
        FakeMailer mailer;
        RunCommand(RecordWithReturnAddress(), store, mailer, [](CTellFriendDlg& dialog) {
            dialog.ToEdit()->setText("friend@example.net");
            dialog.SubjectEdit()->setText("Look");
            dialog.BodyEdit()->setPlainText("Hi,\nlook at this.");
            dialog.OkButton()->click();
        });
        QCOMPARE(mailer.sent.size(), size_t(1));
        // The plain-text edit's line feeds become CRLF in the mail; the footer goes only to the
        // mail, not to the stored body.
        QCOMPARE(mailer.sent[0].body, "Hi,\r\nlook at this." + kFooter);
        QCOMPARE(store.GetProfileString("Settings", "LastFriendBody", ""),
                 std::string("Hi,\r\nlook at this."));
        QCOMPARE(store.GetProfileString("Settings", "LastFriendSubject", ""), std::string("Look"));
        QCOMPARE(store.GetProfileString("Settings", "LastFriendFrom", ""),
                 std::string("me@example.org"));

        // The next use starts from what was sent, without the footer, and To empty.
        CTellFriendDlg again(RecordWithReturnAddress(), store);
        // Loading turns the stored CRLF back into the edit's single line feeds, and To is never
        // remembered.
        QCOMPARE(again.BodyEdit()->toPlainText(), QString("Hi,\nlook at this."));
        QCOMPARE(again.SubjectEdit()->text(), QString("Look"));
        QVERIFY(again.ToEdit()->text().isEmpty());
    }

    // Cancel writes nothing: the earlier subject stays and the unwritten keys still return the
    // given default.
    void cancelSendsAndStoresNothing() {
        test::TempDir dir;
        SettingsStore store(dir.File("settings.db"));
        store.WriteProfileString("Settings", "LastFriendSubject", "Before");
        FakeMailer mailer;
        RunCommand(RecordWithReturnAddress(), store, mailer, [](CTellFriendDlg& dialog) {
            dialog.FromEdit()->setText("other@example.org");
            dialog.ToEdit()->setText("friend@example.net");
            dialog.SubjectEdit()->setText("After");
            dialog.BodyEdit()->setPlainText("changed");
            dialog.CancelButton()->click();
        });
        QVERIFY(mailer.sent.empty());
        QCOMPARE(store.GetProfileString("Settings", "LastFriendSubject", ""),
                 std::string("Before"));
        QCOMPARE(store.GetProfileString("Settings", "LastFriendFrom", "<none>"),
                 std::string("<none>"));
        QCOMPARE(store.GetProfileString("Settings", "LastFriendBody", "<none>"),
                 std::string("<none>"));
    }

    // A mailer returning false raises no message box, and the fields are still remembered as if
    // sent.
    void failedSendIsSilentAndStillStores() {
        test::TempDir dir;
        SettingsStore store(dir.File("settings.db"));
        FakeMailer noServer(false);
        RunCommand(RecordWithReturnAddress(), store, noServer, [](CTellFriendDlg& dialog) {
            dialog.ToEdit()->setText("friend@example.net");
            dialog.SubjectEdit()->setText("Hello");
            dialog.OkButton()->click();
        });
        QCOMPARE(noServer.sent.size(), size_t(1));
        QCOMPARE(MessageBoxes::TakeShown(), QStringList());
        QCOMPARE(store.GetProfileString("Settings", "LastFriendFrom", ""),
                 std::string("me@example.org"));
        QCOMPARE(store.GetProfileString("Settings", "LastFriendSubject", ""), std::string("Hello"));
        QCOMPARE(store.GetProfileString("Settings", "LastFriendBody", ""), DefaultFriendBody());
    }

    // SendAndRemember is called directly, skipping the OK checks, so the cleaning in the send path
    // is tested on its own: "Hi\r\nBcc: x@evil" plus DEL becomes "HiBcc: x@evil".
    void controlCharactersNeverReachTheEnvelopeOrHeaders() {
        test::TempDir dir;
        SettingsStore store(dir.File("settings.db"));
        FakeMailer mailer;
        CTellFriendDlg dialog(RecordWithReturnAddress(), store);
        dialog.FromEdit()->setText("me@example.org\r\nRCPT TO:<x@evil>");
        dialog.ToEdit()->setText("friend@example.net\n");
        dialog.SubjectEdit()->setText(QString("Hi\r\nBcc: x@evil") + QChar(0x7f));
        dialog.SendAndRemember(mailer);
        QCOMPARE(mailer.sent.size(), size_t(1));
        for (const std::string& field :
             {mailer.sent[0].sender, mailer.sent[0].recipient, mailer.sent[0].subject}) {
            // Covers CR, LF and DEL in the sender, recipient and subject alike.
            QVERIFY2(field.find_first_of("\r\n\x7f") == std::string::npos, field.c_str());
        }
        QCOMPARE(mailer.sent[0].subject, std::string("HiBcc: x@evil"));
    }

    // An address with a control character is refused at OK, not cleaned into
    // another; a NUL in the text is dropped from the mail and the store.
    void controlCharacterInAnAddressIsRefusedAndNulDropped() {
        test::TempDir dir;
        SettingsStore store(dir.File("settings.db"));
        FakeMailer mailer;
        RunCommand(RecordWithReturnAddress(), store, mailer, [](CTellFriendDlg& dialog) {
            // A line feed inside the To address is refused at OK with a message and focus on To,
            // instead of being stripped into a different address.
            dialog.ToEdit()->setText("friend@example.net\nRCPT TO:<x@evil>");
            dialog.OkButton()->click();
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.focusWidget(), dialog.ToEdit());
        });
        QCOMPARE(mailer.sent.size(), size_t(0));
        QCOMPARE(MessageBoxes::TakeShown(),
                 QStringList{"Please enter the text without control characters."});

        // A second dialog over the same store, this time sent directly.
        CTellFriendDlg dialog(RecordWithReturnAddress(), store);
        dialog.ToEdit()->setText("friend@example.net");
        // The body edit is the dialog's plain-text child; the QChar makes the NUL a real
        // character, giving the three-character text a, NUL, b.
        dialog.findChild<QPlainTextEdit*>()->setPlainText(QString("a") + QChar(u'\0') + "b");
        dialog.SendAndRemember(mailer);
        QCOMPARE(mailer.sent.size(), size_t(1));
        // Only the first two characters are compared because this body does not mention the page
        // and so gets the footer.
        QCOMPARE(mailer.sent[0].body.substr(0, 2), std::string("ab"));
        QCOMPARE(store.GetProfileString("Settings", "LastFriendBody", ""), std::string("ab"));
    }
};

QTEST_MAIN(TellFriendDialogTest)
#include "test_tell_friend_dialog.moc"
