/*
 * Tests the settings table and the loading of a MonitorRecord from the settings store.
 * CheckSetting is run over typed text case by case: an accepted case must return its normalized
 * stored value, and a rejected one the exact message a user sees. WriteSetting, ReadSetting and
 * SettingIsStored are checked against the raw store, to show each value goes in with the type the
 * program reads back. LoadRecordSettings is checked on an empty store, where defaults fill the
 * record and derived log paths are written back, and on a filled store, where stored values win.
 */
#include "app/record_settings.h"
#include "app/settings_store.h"
#include "app/settings_table.h"
#include "engine/monitor_record.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace qova {
namespace {

// One table row: a setting name, the raw text as typed, and whether CheckSetting is expected to
// accept it.
struct CheckCase {
    const char* name;
    std::string input;
    bool ok;
    std::string result; // the stored value when ok, else the message
};

// Each bound is probed from both sides: SMTPWarn takes 0 and 999999 but gives the range message
// for 1000000 and -1. Text that is not a whole integer, such as "ten" or "12ms", and a number too
// large to read, 99999999999, get the plain integer message instead of the range one.
TEST(SettingsTable, SetChecksWhatTheDialogsCheck) {
    // Other rules shown here: addresses, server and URLs lose blanks at both ends, a blank
    // SMTPName becomes QOVA, and the password is kept as typed. A recipient list of only
    // separators counts as empty, while a comma inside a quoted name passes. The server port must
    // lie in 1 to 65535, also after a bracketed IPv6 host. CR or LF is refused in single-line
    // values but kept in LastFriendBody, and an empty ReferenceURL is accepted.
    const CheckCase cases[] = {
        {"SMTPWarn", "0", true, "0"},
        {"SMTPWarn", "999999", true, "999999"},
        {"SMTPWarn", "1000000", false, "Please enter an integer between 0 and 999999."},
        {"SMTPWarn", "-1", false, "Please enter an integer between 0 and 999999."},
        {"SMTPWarn", "ten", false, "Please enter an integer."},
        {"SMTPWarn", "12ms", false, "Please enter an integer."},
        {"SMTPWarn", "99999999999", false, "Please enter an integer."},
        {"SMTPAlert", "   ", false,
         "Please enter an email address for the recipient of QOVA alerts."},
        {"SMTPAlert", "  ops@example.com ", true, "ops@example.com"},
        {"SMTPRecovery", "", false,
         "Please enter an email address for the recipient of QOVA recovery notices."},
        {"SMTPEmail", "\t", false,
         "Please enter a return email address in case some notices are undeliverable."},
        {"SMTP", " ", false,
         "Please enter the host name or IP of your SMTP server, if you do not know it, consult "
         "your system administrator."},
        {"SMTP", " mail.example.com:2525 ", true, "mail.example.com:2525"},
        {"SMTP", "mail.example.com:65536", false,
         "Please enter the SMTP server as host, host:port or [IPv6]:port, with a port from 1 to "
         "65535."},
        {"SMTP", "mail.example.com:0", false,
         "Please enter the SMTP server as host, host:port or [IPv6]:port, with a port from 1 to "
         "65535."},
        {"SMTP", "[::1]:65535", true, "[::1]:65535"},
        {"SMTPAlert", "a@example.com; \"Ops, Team\" <ops@example.com>", true,
         "a@example.com; \"Ops, Team\" <ops@example.com>"},
        {"SMTPRecovery", " , ;", false,
         "Please enter an email address for the recipient of QOVA recovery notices."},
        {"SMTPName", "  ", true, "QOVA"},
        // Not trimmed by the dialog: a password may hold blanks at either end.
        {"SMTPPassword", " s3cret ", true, " s3cret "},
        // A line end in a header value would start a header of its own.
        {"SMTPAlert", "ops@example.com\r\nBcc: x@example.com", false,
         "Please enter the text without control characters."},
        {"LastURL", "http://a/\n", false, "Please enter the text without control characters."},
        {"LastFriendBody", "Hey,\r\n\r\nlook", true, "Hey,\r\n\r\nlook"},
        {"SMTPAuth", "1", true, "1"},
        {"SMTPAuth", "2", false, "Please enter 0 or 1."},
        {"Interval", "0", false, "Please enter an integer between 1 and 35791."},
        {"Interval", "35791", true, "35791"},
        {"Interval", "35792", false, "Please enter an integer between 1 and 35791."},
        {"LocX", "-40", true, "-40"},
        {"ConfirmCount", "0", false, "Please enter an integer between 1 and 10."},
        {"ConfirmCount", "10", true, "10"},
        {"RecoverCount", "11", false, "Please enter an integer between 1 and 10."},
        {"RecheckSeconds", "4", false, "Please enter an integer between 5 and 600."},
        {"RecheckSeconds", "600", true, "600"},
        {"RemindHours", "0", true, "0"},
        {"RemindHours", "-1", false, "Please enter an integer between 0 and 8760."},
        {"DesktopNotify", "2", false, "Please enter 0 or 1."},
        {"ReferenceURL", " https://example.com/ ", true, "https://example.com/"},
        {"ReferenceURL", "", true, ""},
        {"WebhookURL", "ftp://hooks.example/", false,
         "Please enter an address that begins with http:// or https://, or nothing to turn it "
         "off."},
        {"WebhookURL", "http://", false,
         "Please enter an address that begins with http:// or https://, or nothing to turn it "
         "off."},
        {"WebhookURL", "http://hooks.example/a b", false,
         "Please enter an address that begins with http:// or https://, or nothing to turn it "
         "off."},
        {"WebhookFormat", "text", true, "text"},
        {"WebhookFormat", "xml", false, "Please enter json or text."},
    };
    // The lookup is asserted before use, so a misspelt name in the table stops the test rather
    // than handing a null setting to CheckSetting.
    for (const CheckCase& c : cases) {
        const SettingDefinition* setting = FindSetting(c.name);
        ASSERT_NE(setting, nullptr) << c.name;
        SettingCheck check = CheckSetting(*setting, c.input);
        EXPECT_EQ(check.ok, c.ok) << c.name << " '" << c.input << "'";
        // Only one side is compared per case: the value when the check passes, the message when it
        // fails.
        EXPECT_EQ(c.ok ? check.value : check.message, c.result) << c.name << " '" << c.input << "'";
    }
}

// Lookup ignores letter case but needs the whole name: a longer name that begins with a known one,
// and the empty name, both give nullptr.
TEST(SettingsTable, NamesAreFoundWithoutLetterCaseAndUnknownOnesAreNot) {
    ASSERT_NE(FindSetting("smtpwarn"), nullptr);
    EXPECT_STREQ(FindSetting("smtpwarn")->name, "SMTPWarn");
    EXPECT_EQ(FindSetting("SMTPWarning"), nullptr);
    EXPECT_EQ(FindSetting(""), nullptr);
}

// On an empty store nothing is stored and ReadSetting gives the table default, 10000 for SMTPWarn.
// Reading back with GetProfileInt under a default of 10000 and getting 2500 shows the number went
// in as an integer, while the server is read back as text.
TEST(SettingsTable, WritesWithTheTypeTheProgramReads) {
    test::TempDir dir;
    SettingsStore store(dir.File("settings.db"));
    const SettingDefinition& warn = *FindSetting("SMTPWarn");
    const SettingDefinition& server = *FindSetting("SMTP");
    EXPECT_FALSE(SettingIsStored(store, warn));
    EXPECT_EQ(ReadSetting(store, warn), "10000");

    ASSERT_TRUE(WriteSetting(store, warn, "2500"));
    ASSERT_TRUE(WriteSetting(store, server, "127.0.0.1:2525"));
    EXPECT_EQ(store.GetProfileInt("Settings", "SMTPWarn", 10000), 2500);
    EXPECT_EQ(store.GetProfileString("Settings", "SMTP", ""), "127.0.0.1:2525");
    EXPECT_TRUE(SettingIsStored(store, warn));
    EXPECT_EQ(ReadSetting(store, warn), "2500");

    // An empty text is still a stored value.
    ASSERT_TRUE(WriteSetting(store, *FindSetting("LastURL"), ""));
    EXPECT_TRUE(SettingIsStored(store, *FindSetting("LastURL")));
}

// interval and setupPromptPending are first set unlike their expected results, so the checks below
// show that the loader overwrote them.
TEST(RecordSettings, EmptyStoreGivesDefaultsAndStoresTheLogPaths) {
    test::TempDir dir;
    SettingsStore store(dir.File("settings.db"));
    MonitorRecord record;
    record.interval = 0;
    record.setupPromptPending = false;
    // With nothing stored, the two log paths are the given directory plus /access.log and
    // /error.log, and both are then written to the store under AccessLogFile and ErrorLogFile.
    LoadRecordSettings(record, store, "/var/log/qova");

    EXPECT_EQ(record.interval, 15);
    EXPECT_EQ(record.slowThreshold, 10000);
    EXPECT_EQ(record.smtpName, "QOVA");
    EXPECT_EQ(record.doAccessLog, 1);
    EXPECT_EQ(record.doErrorLog, 1);
    EXPECT_EQ(record.confirmCount, 1);
    EXPECT_EQ(record.recheckSeconds, 15);
    EXPECT_EQ(record.recoverCount, 1);
    EXPECT_EQ(record.remindHours, 0);
    EXPECT_EQ(record.desktopNotify, 1);
    EXPECT_EQ(record.webhookFormat, "json");
    EXPECT_TRUE(record.referenceUrl.empty());
    EXPECT_TRUE(record.webhookUrl.empty());
    EXPECT_TRUE(record.smtpServer.empty());
    EXPECT_TRUE(record.setupPromptPending);
    EXPECT_EQ(record.allTimeMin, kNoLoadTime);
    EXPECT_EQ(record.accessLogPath, "/var/log/qova/access.log");
    EXPECT_EQ(record.errorLogPath, "/var/log/qova/error.log");
    EXPECT_EQ(store.GetProfileString("Settings", "AccessLogFile", ""), "/var/log/qova/access.log");
    EXPECT_EQ(store.GetProfileString("Settings", "ErrorLogFile", ""), "/var/log/qova/error.log");
}

// Stored values are taken as they are, even outside the dialog ranges: Interval 0 is below the
// dialog's lower bound of 1 and still comes back as 0.
TEST(RecordSettings, StoredValuesWin) {
    test::TempDir dir;
    SettingsStore store(dir.File("settings.db"));
    store.WriteProfileInt("Settings", "Interval", 0); // kept as read; the timer guards it
    store.WriteProfileString("Settings", "LastURL", "http://a/");
    store.WriteProfileString("Settings", "SMTP", "mail:2525");
    store.WriteProfileString("Settings", "SMTPAlert", "ops@a");
    store.WriteProfileString("Settings", "SMTPRecovery", "rec@a");
    store.WriteProfileString("Settings", "SMTPEmail", "qova@a");
    store.WriteProfileInt("Settings", "SMTPWarn", 0);
    store.WriteProfileInt("Settings", "DoErrorLog", 0);
    store.WriteProfileString("Settings", "AccessLogFile", "/tmp/a.log");
    MonitorRecord record;
    // The directory is used only for a log path with nothing stored: AccessLogFile is stored, so
    // /tmp/a.log wins, while the error log is still built from /unused.
    LoadRecordSettings(record, store, "/unused");

    EXPECT_EQ(record.interval, 0);
    EXPECT_EQ(record.addressText, "http://a/");
    EXPECT_EQ(record.smtpServer, "mail:2525");
    EXPECT_EQ(record.alertRecipient, "ops@a");
    EXPECT_EQ(record.recoveryRecipient, "rec@a");
    EXPECT_EQ(record.returnAddress, "qova@a");
    EXPECT_EQ(record.slowThreshold, 0);
    EXPECT_EQ(record.doErrorLog, 0);
    EXPECT_EQ(record.accessLogPath, "/tmp/a.log");
    EXPECT_EQ(record.errorLogPath, "/unused/error.log");
}

} // namespace
} // namespace qova
