/*
 * Sends one test notice by mail and then on each other channel that is set up, collecting one
 * result per attempt, and turns a result into a single line for people. The mail result always
 * comes first, even when no mail server is set, while channels that are not configured add no
 * result at all.
 */
#include "notify/test_notice_channels.h"

#include "app/clock.h"
#include "engine/monitor_record.h"
#include "mail/mailer.h"
#include "mail/test_notice.h"

#include <ctime>

namespace qova {

std::vector<ChannelResult> SendTestNoticeEverywhere(const MonitorRecord& values, Mailer& mailer,
                                                    const std::vector<Notifier*>& channels) {
    SystemClock clock;
    const NoticeText text = TestNotice(clock.Now());
    std::vector<ChannelResult> results;

    // The mail result starts out undelivered with an empty detail; exactly one of the three
    // branches below settles it.
    ChannelResult mail{NoticeKind::Test, "mail", false, {}};
    if (values.smtpServer.empty()) {
        mail.detail = "no mail server set";
    } else if (mailer.SendMail(values.returnAddress, values.alertRecipient, text.subject,
                               text.body)) {
        mail.delivered = true;
    } else {
        // The failure reads "at <step>", then ": <reply>" and " <detail>", each added only when
        // that part is not empty.
        const MailOutcome outcome = mailer.LastOutcome();
        mail.detail = "at " + outcome.failedStep;
        if (!outcome.reply.empty()) {
            mail.detail += ": " + outcome.reply;
        }
        if (!outcome.detail.empty()) {
            mail.detail += " " + outcome.detail;
        }
    }
    results.push_back(mail);

    Notice notice;
    notice.kind = NoticeKind::Test;
    notice.subject = text.subject;
    notice.text = text.body;
    notice.recipient = values.alertRecipient;
    notice.utcMs = clock.NowUtcMs();
    // Only configured channels are tried, so the vector holds 1 + (configured channels) results.
    for (Notifier* channel : channels) {
        if (channel->Configured()) {
            results.push_back(channel->Send(notice));
        }
    }
    return results;
}

std::string ChannelResultText(const ChannelResult& result) {
    std::string text = result.channel + ": ";
    if (result.delivered) {
        return text + (result.channel == "mail" ? "sent" : "delivered");
    }
    // "not sent" matches only the exact detail written above when no server is set; any other mail
    // failure, and every other channel's failure, reads "failed".
    text +=
        result.channel == "mail" && result.detail == "no mail server set" ? "not sent" : "failed";
    std::string detail;
    // The cast keeps UTF-8 bytes (0x80 and up) as they are; read as a signed char they would be
    // negative and turned into spaces.
    for (char c : result.detail) {
        // A server's words: one line, no control characters.
        detail += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    }
    // For example, a mail with no server set reads "mail: not sent (no mail server set)".
    return detail.empty() ? text : text + " (" + detail + ")";
}

} // namespace qova
