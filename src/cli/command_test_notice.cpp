/*
 * Implements the test-notice sub-command, which takes no arguments. It loads the alerting settings
 * plus the mail server, alert recipient and return address into a MonitorRecord. It then sends the
 * test notice through the mailer and the webhook notifier via SendTestNoticeEverywhere and prints
 * one line per channel result.
 */
#include "commands.h"

#include "app/record_settings.h"
#include "app/settings_store.h"
#include "engine/monitor_record.h"
#include "mail/smtp_mailer.h"
#include "notify/test_notice_channels.h"
#include "notify/webhook.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace qova::cli {
namespace {

constexpr const char* kUsage =
    "usage: qova-cli test-notice\n"
    "\n"
    "Sends the test notice 'Test - QOVA' on every channel that is set up, as an\n"
    "alert would go: by mail to the alert recipient (\"SMTPAlert\") when a mail\n"
    "server is set, and to the webhook (\"WebhookURL\") when one is set. Prints one\n"
    "line per channel with its result. Desktop notifications are the desktop\n"
    "program's: its Email Setup sends the test notice there too.\n"
    "\n"
    "Exit status: 0 when every channel took the notice, 1 otherwise.\n";

} // namespace

int RunTestNotice(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "qova-cli test-notice: unexpected argument '%s'\n\n%s", argv[i],
                     kUsage);
        return 1;
    }
    // Ignored so that a peer hanging up mid-write fails the send instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);

    SettingsStore store(SettingsStore::DefaultPath());
    MonitorRecord values;
    LoadAlertingSettings(values, store);
    values.smtpServer = store.GetProfileString("Settings", "SMTP", "");
    values.alertRecipient = store.GetProfileString("Settings", "SMTPAlert", "");
    values.returnAddress = store.GetProfileString("Settings", "SMTPEmail", "");

    SmtpMailer mailer([&store] { return ReadSmtpSettings(store); });
    // Captures values by reference, so the notifier reads the webhook URL and format loaded above.
    WebhookNotifier webhook([&values] {
        return WebhookSettings{values.webhookUrl, values.webhookFormat};
    });
    std::vector<ChannelResult> results = SendTestNoticeEverywhere(values, mailer, {&webhook});
    bool all = true;
    for (const ChannelResult& result : results) {
        std::printf("%s\n", ChannelResultText(result).c_str());
        // all stays true when there are no results, so an empty result list exits 0.
        all = all && result.delivered;
    }
    return all ? 0 : 1;
}

} // namespace qova::cli
