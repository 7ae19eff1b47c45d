// Desktop notifications against a real notification server: dunst on a private
// bus under Xvfb, started by tests/e2e/test_desktop_notifications.sh, which sets
// QOVA_REQUIRE_NOTIFICATIONS. Run on its own, it never shows anything on the
// desktop of whoever runs it.
#include "desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using qova::Notice;
using qova::NoticeKind;
using qova::desktop::DesktopNotifier;

namespace {

// True when the e2e script set the variable. A missing server is then a failure rather than a
// reason to skip.
bool PrivateServer() {
    return qEnvironmentVariableIsSet("QOVA_REQUIRE_NOTIFICATIONS");
}

// Requires a connected session bus with the standard notifications service name registered on it.
bool ServerRuns() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
}

// Runs dunstctl and waits up to 5 s. If the run fails or prints nothing, the output is empty and
// the JSON built from it yields no entries.
QString Dunstctl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("dunstctl"), arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// What dunst has in its history, newest first. Its history has no urgency, so
// the test's dunstrc writes it at the start of each message ("CRITICAL ...").
QList<QJsonObject> History() {
    // Closes every open notification first, so each test starts from an empty screen.
    Dunstctl({QStringLiteral("close-all")});
    QTest::qWait(300); // closing is asynchronous
    QJsonDocument json = QJsonDocument::fromJson(Dunstctl({QStringLiteral("history")}).toUtf8());
    QList<QJsonObject> entries;
    // The history JSON keeps its entries as the first element of the "data" array.
    for (const QJsonValue& entry : json.object().value("data").toArray().at(0).toArray()) {
        entries.append(entry.toObject());
    }
    return entries;
}

// Each field is an object holding its value under "data". Numbers such as timeout are turned into
// integer text so every field compares as a string.
QString Field(const QJsonObject& entry, const char* name) {
    QJsonValue value = entry.value(QLatin1String(name)).toObject().value("data");
    return value.isDouble() ? QString::number(value.toInt()) : value.toString();
}

// The first word of the message is the urgency that the test's dunstrc writes there.
QString Urgency(const QJsonObject& entry) {
    return Field(entry, "message").section(QLatin1Char(' '), 0, 0);
}

// Only kind, address, subject and text are set. Fields such as downSeconds keep their defaults
// unless a test sets them.
Notice Make(NoticeKind kind, const std::string& address, const std::string& subject,
            const std::string& text) {
    Notice notice;
    notice.kind = kind;
    notice.address = address;
    notice.subject = subject;
    notice.text = text;
    return notice;
}

} // namespace

class TestDesktopNotifier : public QObject {
    Q_OBJECT

  private slots:
    // Runs before every test slot, so a required server that is missing fails the whole run at
    // once.
    void initTestCase() {
        if (PrivateServer() && !ServerRuns()) {
            QFAIL("no notification server on the session bus");
        }
    }

    // The notifier asks the lambda again on each Configured call, so flipping "on" changes the
    // answer. The send runs only where no server is registered, so it must fail and never reach a
    // real desktop.
    void offOrWithoutServerNothingIsShown() {
        bool on = false;
        DesktopNotifier notifier([&on] { return on; });
        QVERIFY(!notifier.Configured());
        on = true;
        QVERIFY(notifier.Configured());
        if (ServerRuns()) {
            QSKIP("a notification server runs here");
        }
        qova::ChannelResult result =
            notifier.Send(Make(NoticeKind::Alert, "http://a.test/", "Alert - http://a.test/", "x"));
        QVERIFY(!result.delivered);
    }

    // An alert must show its subject as the summary and its text as the body, with critical
    // urgency, timeout 0 and the application name.
    void alertIsCriticalWithSubjectAndText() {
        if (!PrivateServer()) {
            QSKIP("needs the private notification server of the e2e test");
        }
        History(); // start from an empty screen
        DesktopNotifier notifier([] { return true; });
        Notice alert = Make(NoticeKind::Alert, "http://b.test/", "Alert - http://b.test/",
                            "Site unreachable on 12/12/2026 at 14:05:09");
        QVERIFY(notifier.Send(alert).delivered);
        QList<QJsonObject> history = History();
        QVERIFY(!history.isEmpty());
        QCOMPARE(Field(history.at(0), "summary"), QStringLiteral("Alert - http://b.test/"));
        QCOMPARE(Field(history.at(0), "body"),
                 QStringLiteral("Site unreachable on 12/12/2026 at 14:05:09"));
        QCOMPARE(Urgency(history.at(0)), QStringLiteral("CRITICAL"));
        QCOMPARE(Field(history.at(0), "timeout"), QStringLiteral("0")); // until dismissed
        QCOMPARE(Field(history.at(0), "appname"), QStringLiteral("QOVA"));
    }

    void recoveryReplacesTheAlertAndSaysHowLong() {
        if (!PrivateServer()) {
            QSKIP("needs the private notification server of the e2e test");
        }
        // Counting first means entries left by earlier tests do not affect the later check.
        const int before = static_cast<int>(History().size());
        DesktopNotifier notifier([] { return true; });
        QVERIFY(notifier
                    .Send(Make(NoticeKind::Alert, "http://c.test/", "Alert - http://c.test/",
                               "Site unreachable on 12/12/2026 at 14:05:09"))
                    .delivered);
        // A warning of another kind stands on its own.
        QVERIFY(notifier
                    .Send(Make(NoticeKind::Warning, "http://c.test/", "Warning - http://c.test/",
                               "Slow response from site"))
                    .delivered);
        Notice recovery = Make(NoticeKind::Recovery, "http://c.test/", "Recovery - http://c.test/",
                               "Site recovered on 12/12/2026 at 15:10:09");
        recovery.downSeconds = 3900;
        QVERIFY(notifier.Send(recovery).delivered);

        QList<QJsonObject> history = History();
        // Three sends but only two new entries: the recovery replaced the alert for the same
        // address, while the warning stayed.
        QCOMPARE(static_cast<int>(history.size()), before + 2); // the alert was replaced
        QStringList summaries;
        for (int i = 0; i < 2; ++i) {
            summaries << Field(history.at(i), "summary");
        }
        QVERIFY(!summaries.contains(QStringLiteral("Alert - http://c.test/")));
        QVERIFY(summaries.contains(QStringLiteral("Warning - http://c.test/")));
        // The order of the two newest entries is not fixed, so the recovery is found by its
        // summary.
        const QJsonObject& shown =
            summaries.at(0).startsWith("Recovery") ? history.at(0) : history.at(1);
        QCOMPARE(Field(shown, "summary"), QStringLiteral("Recovery - http://c.test/"));
        // downSeconds 3900 is 3600 + 300, so "1 h 5 min" is added in parentheses after the text.
        QCOMPARE(Field(shown, "body"),
                 QStringLiteral("Site recovered on 12/12/2026 at 15:10:09 (down for 1 h 5 min)"));
        QCOMPARE(Urgency(shown), QStringLiteral("NORMAL"));
    }
};

QTEST_MAIN(TestDesktopNotifier)
#include "test_desktop_notifier.moc"
