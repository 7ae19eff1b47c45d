/*
 * Turns a MailOutcome into one line of text for the user: FailureText for why the send failed,
 * RefusedText for the refused recipients. Every server reply and address passes through ReplyLine
 * first.
 */
#include "mail/outcome_text.h"

#include "mail/smtp_reply.h"

namespace qova {

std::string FailureText(const MailOutcome& outcome) {
    const std::string reply = ReplyLine(outcome.reply);
    const std::string detail = ReplyLine(outcome.detail);
    // A mail never attempted has no step to name, so only its reason is shown.
    if (reply.empty() && (outcome.detail == kNoMailServer || outcome.detail == kNoRecipient)) {
        return detail;
    }
    std::string text = "failed at " + outcome.failedStep;
    if (!reply.empty()) {
        text += ": " + reply;
    }
    if (!detail.empty()) {
        // Gives "failed at RCPT TO: <reply> <detail>", or "failed at DATA: <detail>" when there is
        // no reply.
        text += (reply.empty() ? ": " : " ") + detail;
    }
    return text;
}

std::string RefusedText(const MailOutcome& outcome) {
    std::string text;
    for (const RefusedRecipient& refused : outcome.refused) {
        if (!text.empty()) {
            text += ", ";
        }
        // Gives "a@x (reply), b@x (reply)"; no refused recipients gives an empty text.
        text += ReplyLine(refused.address) + " (" + ReplyLine(refused.reply) + ")";
    }
    return text;
}

} // namespace qova
