#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qova {

// Details of a mail that was never attempted, worded for the user.
inline constexpr const char* kNoMailServer = "no mail server is set";
inline constexpr const char* kNoRecipient = "no recipient is set";

// A recipient the server would not take, with its answer.
struct RefusedRecipient {
    std::string address;
    std::string reply; // the server's reply, or why the client did not ask
};

// How a mail exchange ended, for callers that want more than yes or no.
struct MailOutcome {
    bool sent = false;
    std::string failedStep;            // e.g. "RCPT TO"; empty when sent
    std::string reply;                 // the server's reply at that step, as received
    std::string detail;                // why there was no reply, or what the client refused to do
    std::vector<std::string> accepted; // recipients the server took
    std::vector<RefusedRecipient> refused; // and those it did not, sent or not
};

// Called the moment the server has taken the message (its reply to the end of
// the data), before the goodbye: what depends on the mail having gone out is
// recorded then, so a process ended during the goodbye does not send it twice.
using AcceptedHook = std::function<void()>;

// Sends one plain-text mail. The notice rules and Tell a friend depend on this
// interface only, so tests can count and refuse mails without a server.
class Mailer {
  public:
    virtual ~Mailer() = default;
    // True only when the server accepted the message. `recipient` may list
    // several addresses, separated by commas or semicolons.
    virtual bool SendMail(const std::string& sender, const std::string& recipient,
                          const std::string& subject, const std::string& body) = 0;
    // The same, calling `onAccepted` as soon as the server has taken the
    // message. A mailer that cannot tell the moment calls it when SendMail
    // returns true.
    virtual bool SendMailThen(const std::string& sender, const std::string& recipient,
                              const std::string& subject, const std::string& body,
                              const AcceptedHook& onAccepted) {
        bool sent = SendMail(sender, recipient, subject, body);
        if (sent && onAccepted) {
            onAccepted();
        }
        return sent;
    }
    // The outcome of the last SendMail call.
    virtual MailOutcome LastOutcome() const { return {}; }
};

} // namespace qova
