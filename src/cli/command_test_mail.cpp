/*
 * Implements the test-mail sub-command. It takes at most one recipient argument and otherwise uses
 * the stored alert recipient. It sends the test notice through an SmtpMailer that reads the stored
 * SMTP settings, then reports the outcome: success on stdout, naming refused recipients if there
 * were any, or the failure text on stderr. The exit status is 0 when the mail was sent and 1
 * otherwise, bad usage included.
 */
#include "commands.h"

#include "app/settings_store.h"
#include "mail/outcome_text.h"
#include "mail/smtp_mailer.h"
#include "mail/smtp_reply.h"
#include "mail/test_notice.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace qova::cli {
namespace {

constexpr const char* kUsage =
    "usage: qova-cli test-mail [RECIPIENT]\n"
    "\n"
    "Sends the test notice 'Test - QOVA' through the stored mail settings to\n"
    "RECIPIENT, or to the stored alert recipient (\"SMTPAlert\"); several addresses\n"
    "may be separated by commas or semicolons. Prints 'sent' (and which recipients\n"
    "the server refused, if any), or the step that failed with the server's reply.\n"
    "\n"
    "Exit status: 0 when the server accepted the mail, 1 otherwise.\n";

} // namespace

int RunTestMail(int argc, char** argv) {
    std::string recipient;
    bool haveRecipient = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // A second positional argument or any argument starting with '-' is rejected, with exit 1
        // rather than the 3 used by probe and report.
        if (haveRecipient || argv[i][0] == '-') {
            std::fprintf(stderr, "qova-cli test-mail: unexpected argument '%s'\n\n%s", argv[i],
                         kUsage);
            return 1;
        }
        recipient = argv[i];
        haveRecipient = true;
    }
    // A server that hangs up while a TLS record is being written must fail the
    // send, not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    SettingsStore store(SettingsStore::DefaultPath());
    WatchStoreDamage(store);
    if (!haveRecipient) {
        recipient = store.GetProfileString("Settings", "SMTPAlert", "");
    }
    if (recipient.empty()) {
        std::fputs("qova-cli test-mail: no recipient: give one, or set the alert recipient\n",
                   stderr);
        return 1;
    }
    // The mailer gets its settings through a callback over store, which is declared before it and
    // so outlives it.
    SmtpMailer mailer([&store] { return ReadSmtpSettings(store); });
    NoticeText notice = TestNotice(std::time(nullptr));
    // The sender comes from SMTPEmail and may be empty.
    std::string sender = store.GetProfileString("Settings", "SMTPEmail", "");
    bool sent = mailer.SendMail(sender, recipient, notice.subject, notice.body);
    MailOutcome outcome = mailer.LastOutcome();
    const std::string refused = RefusedText(outcome);
    if (sent) {
        // A partly refused list still sent the mail: say to whom, and who was left out.
        if (refused.empty()) {
            std::puts("sent");
        } else {
            std::string to;
            // Lists the accepted addresses, each passed through ReplyLine, joined with ", ".
            for (const std::string& address : outcome.accepted) {
                to += (to.empty() ? "" : ", ") + ReplyLine(address);
            }
            std::printf("sent to %s; refused: %s\n", to.c_str(), refused.c_str());
        }
        return 0;
    }
    std::fprintf(stderr, "%s\n", FailureText(outcome).c_str());
    // On failure, the refused list gets its own line only when more than one recipient was
    // refused.
    if (!refused.empty() && outcome.refused.size() > 1) {
        std::fprintf(stderr, "refused: %s\n", refused.c_str());
    }
    return 1;
}

} // namespace qova::cli
