#pragma once

#include "mail/mailer.h"
#include "mail/smtp_session.h"
#include "mail/smtp_settings.h"

#include "net/resolver.h"

#include <functional>
#include <vector>

namespace qova {

// The mail client: one connection per mail, to the server the settings name at
// the moment of the send.
//
// Greeting, EHLO (HELO for a server that does not know it), MAIL FROM, one
// RCPT TO per recipient, DATA, the message, QUIT. With "SMTPAuth": STARTTLS
// and EHLO again over verified TLS, then AUTH PLAIN (or LOGIN when only that
// is offered). The password goes out in clear only to a server on the loopback
// address. Port 465 is TLS from the first byte.
//
// The mail goes when the server takes at least one recipient (250 or 251); a
// rejected MAIL FROM, DATA or message, or every recipient refused, is followed
// by RSET, so the server drops the half-built mail. LastOutcome() names the
// failed step, the server's reply and the recipients it took and refused.
class SmtpMailer : public Mailer {
  public:
    // The server's name lookup; tests give one that answers what they need.
    using Resolver =
        std::function<bool(std::vector<net::SocketAddress>& addresses, const std::string& host,
                           int port, net::Deadline deadline, const net::CancelSignal* cancel)>;

    explicit SmtpMailer(std::function<SmtpSettings()> settings, SmtpLimits limits = {},
                        const net::CancelSignal* cancel = nullptr, Resolver resolve = {});

    bool SendMail(const std::string& sender, const std::string& recipient,
                  const std::string& subject, const std::string& body) override;
    bool SendMailThen(const std::string& sender, const std::string& recipient,
                      const std::string& subject, const std::string& body,
                      const AcceptedHook& onAccepted) override;
    MailOutcome LastOutcome() const override { return outcome_; }

  private:
    MailOutcome Exchange(const std::string& sender, const std::string& recipient,
                         const std::string& subject, const std::string& body,
                         const AcceptedHook& onAccepted);

    std::function<SmtpSettings()> settings_;
    SmtpLimits limits_;
    const net::CancelSignal* cancel_;
    Resolver resolve_;
    MailOutcome outcome_;
};

// True when every address is a loopback address, so a password sent without
// TLS would never leave this machine.
bool OnThisMachine(const std::vector<net::SocketAddress>& addresses);

} // namespace qova
