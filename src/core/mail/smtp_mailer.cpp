/*
 * Sends one mail per call over a fresh SMTP connection to the server the settings name at that
 * moment. Exchange checks the server text, the recipients and the sender before any network use,
 * then resolves the host. It then drives a Dialogue through Open, Greet, and optionally Secure and
 * Authenticate, and then Transfer, with Quit run after those steps whether they succeeded or not.
 * Dialogue writes into the MailOutcome it holds by reference: each failing step records the step,
 * the reply and the detail and returns false, so the && chains stop at the first failure. The
 * outcome becomes a success only at the end, and SendMailThen keeps it for LastOutcome.
 */
#include "mail/smtp_mailer.h"

#include "app/text.h"
#include "mail/address_list.h"
#include "mail/local_host.h"
#include "mail/mail_text.h"
#include "mail/mime.h"
#include "mail/smtp_auth.h"
#include "mail/smtp_reply.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qova {

// Any address that is not loopback makes the answer false, so one public address among several
// local ones keeps the password from going out in clear.
bool OnThisMachine(const std::vector<net::SocketAddress>& addresses) {
    for (const net::SocketAddress& a : addresses) {
        if (a.storage.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a.storage);
            if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) {
                return false;
            }
        } else if (a.storage.ss_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a.storage);
            // In ::ffff:a.b.c.d the IPv4 address fills bytes 12 to 15, so byte 12 is its first
            // octet.
            bool mapped127 =
                IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
            if (!IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr) && !mapped127) {
                return false;
            }
        } else {
            // Any other address family is not known to be local.
            return false;
        }
    }
    // An empty list would pass the loop without a single check, so it is refused here.
    return !addresses.empty();
}

namespace {

// Why the client will not ask the server for `item`, or null when it will.
const char* UnusableReason(const std::string& item) {
    // Checked first, so an item with a control character is never parsed and never reaches a
    // command line.
    if (HasControlCharacter(item)) {
        return "holds a control character";
    }
    // An item is usable only when its parsed mailbox yields a non-empty envelope address.
    if (EnvelopeAddress(ParseMailbox(item).address).empty()) {
        return "is not an address";
    }
    return nullptr;
}

// One exchange from connection to goodbye; each step returns false when the
// mail cannot go, with the outcome filled in.
class Dialogue {
  public:
    // The session shares the limits, the cancel signal and the whole-mail deadline. outcome_ is a
    // reference, so the Dialogue must not outlive the MailOutcome that Exchange passes in.
    Dialogue(SmtpLimits limits, const net::CancelSignal* cancel, net::Deadline wholeBy,
             MailOutcome& outcome)
        : limits_(limits), session_(limits, cancel, wholeBy), outcome_(outcome) {}

    // On port 465 TLS starts before anything is read, so there the 220 greeting arrives already
    // encrypted.
    bool Open(const SmtpServer& server, const std::vector<net::SocketAddress>& addresses,
              net::Deadline connectBy) {
        if (net::NetError e = session_.Connect(addresses, connectBy); e != net::NetError::None) {
            // A failed connect leaves nothing to send QUIT or RSET on.
            connectionUsable_ = false;
            return Fail("connecting", {}, std::string(net::ToText(e)));
        }
        net::SocketAddress local;
        // The local address is passed only when the session could report it; otherwise HeloName
        // gets null.
        heloName_ = HeloName(LocalHostName(), session_.LocalAddress(local) ? &local : nullptr);
        if (server.port == kSmtpsPort && !StartTls(server.host)) {
            return false;
        }
        return Expect("greeting", session_.ReadReply(), 220);
    }

    // EHLO, for what the server offers; a server that does not know it gets
    // HELO and is offered nothing.
    bool Greet(EhloOffer& offer) {
        // Cleared first so that the HELO fallback, or a failure, leaves no capabilities from an
        // earlier call.
        offer = {};
        SmtpReply reply = session_.Command("EHLO " + heloName_);
        // Only a whole 5xx reply leads to HELO. A broken connection or a 4xx reply falls through
        // to Expect below and fails as EHLO.
        if (reply.Whole() && reply.code >= 500 && reply.code < 600) {
            return Expect("HELO", session_.Command("HELO " + heloName_), 250);
        }
        offer = ParseEhloOffer(reply.text);
        return Expect("EHLO", reply, 250);
    }

    // Encryption before the password: STARTTLS where offered; otherwise only a
    // server on this machine may see the password in clear.
    bool Secure(const SmtpServer& server, bool loopback, EhloOffer& offer) {
        // On port 465 the session is already encrypted, so neither STARTTLS nor the loopback rule
        // applies.
        if (session_.IsTls()) {
            return true;
        }
        if (!offer.startTls) {
            // The password may go in clear only because OnThisMachine found every resolved address
            // local.
            if (loopback) {
                return true;
            }
            return Fail("STARTTLS", {}, "the server offers no STARTTLS; password not sent");
        }
        if (!Expect("STARTTLS", session_.Command("STARTTLS"), 220)) {
            return false;
        }
        // Bytes left over after the 220 were sent before the handshake and would otherwise be read
        // as if they came through TLS. The connection is marked unusable, so neither RSET nor QUIT
        // follows.
        if (session_.HasUnreadBytes()) {
            connectionUsable_ = false;
            return Fail("STARTTLS", {}, "the server sent data before TLS began");
        }
        if (!StartTls(server.host)) {
            return false;
        }
        // The offer learned in plain text is replaced by the one from the EHLO over TLS, so that
        // capabilities sent before encryption do not decide AUTH.
        SmtpReply reply = session_.Command("EHLO " + heloName_);
        offer = ParseEhloOffer(reply.text);
        return Expect("EHLO", reply, 250);
    }

    // PLAIN is preferred and needs a single command answered by 235. LOGIN sends the username and
    // then the password, each base64-encoded after a 334 prompt, and the && chain stops at the
    // first wrong code. Every failure is recorded as the AUTH step.
    bool Authenticate(const EhloOffer& offer, const SmtpSettings& settings) {
        if (offer.authPlain) {
            return Expect("AUTH",
                          session_.Command("AUTH PLAIN " +
                                           AuthPlainToken(settings.username, settings.password)),
                          235);
        }
        if (offer.authLogin) {
            return Expect("AUTH", session_.Command("AUTH LOGIN"), 334) &&
                   Expect("AUTH", session_.Command(Base64(settings.username)), 334) &&
                   Expect("AUTH", session_.Command(Base64(settings.password)), 235);
        }
        return Fail("AUTH", {}, "the server offers neither AUTH PLAIN nor AUTH LOGIN");
    }

    // MAIL FROM, one RCPT TO per recipient, DATA and the message. The mail
    // goes when the server takes at least one recipient; a refusal that leaves
    // nothing to send is followed by RSET so the server forgets the half-built mail.
    bool Transfer(const std::string& sender, const std::vector<std::string>& recipients,
                  const std::string& message, bool eightBit, const AcceptedHook& onAccepted) {
        // The sender has already been checked for control characters by Exchange; recipients,
        // unlike the sender, go through ParseMailbox first.
        std::string mailFrom = "MAIL FROM:<" + EnvelopeAddress(sender) + ">";
        // The BODY=8BITMIME parameter is added only when the body will go out as 8-bit under this
        // server's offer.
        if (eightBit) {
            mailFrom += " BODY=8BITMIME";
        }
        // A refused MAIL FROM is followed by RSET, through Transaction.
        if (!Transaction("MAIL FROM", mailFrom, 250)) {
            return false;
        }
        SmtpReply lastRefusal;
        for (const std::string& recipient : recipients) {
            // Unusable items are refused locally with a reason, are never sent to the server and
            // do not set lastRefusal.
            if (const char* reason = UnusableReason(recipient)) {
                outcome_.refused.push_back({recipient, reason});
                continue;
            }
            // The address is derived exactly as UnusableReason checked it, so what goes out is
            // what passed that check.
            const std::string address = EnvelopeAddress(ParseMailbox(recipient).address);
            SmtpReply reply = session_.Command("RCPT TO:<" + address + ">");
            // A broken connection part way through the recipients ends the mail. Recipients
            // already accepted stay in the outcome, and no RSET is tried.
            if (!reply.Whole()) {
                connectionUsable_ = false;
                return Fail("RCPT TO", {}, reply.problem);
            }
            // 251: not local, but the server forwards it; the mail is on its way.
            if (reply.code == 250 || reply.code == 251) {
                outcome_.accepted.push_back(address);
            } else {
                // The loop goes on after a refusal, so one bad recipient does not stop the others
                // from being asked for.
                outcome_.refused.push_back({address, reply.text});
                lastRefusal = reply;
            }
        }
        if (outcome_.accepted.empty()) {
            Reset(false);
            // With at least one server refusal, its last reply text becomes the outcome's reply
            // and the detail stays empty. When every item was refused locally there is no reply,
            // so the detail explains instead. Reset(false) sends RSET only if the connection is
            // still usable.
            return Fail("RCPT TO", lastRefusal.text,
                        lastRefusal.text.empty() ? "no recipient could be asked for" : "");
        }
        // DATA must be answered with 354 before the message is sent; a refused DATA is followed by
        // RSET.
        return Transaction("DATA", "DATA", 354) && Message(message, onAccepted);
    }

    // QUIT after the last whole reply; its answer is awaited briefly, so the
    // connection ends cleanly, and does not change the outcome.
    void Quit() {
        // Skipped after a failed connect or TLS handshake, or after a broken reply, when the
        // server may not be there to answer; Close still runs.
        if (connectionUsable_) {
            std::string ignored;
            if (session_.Send("QUIT\r\n", ignored)) {
                // The wait is the shorter of the quit and reply limits, and the session still caps
                // it by the whole-mail deadline.
                session_.ReadReply(std::min(limits_.quit, limits_.reply));
            }
        }
        session_.Close();
    }

  private:
    // Certificate and host name are verified; a failed handshake leaves
    // nothing to say goodbye on.
    bool StartTls(const std::string& host) {
        if (net::NetError e = session_.StartTls(host); e != net::NetError::None) {
            connectionUsable_ = false;
            return Fail("TLS", {}, std::string(net::ToText(e)));
        }
        return true;
    }

    // Overwrites every failure field, so the outcome reports the last step that failed. The
    // accepted and refused lists are left as they are, and the value is always false so that
    // callers can return it directly.
    bool Fail(const char* step, std::string reply, std::string detail) {
        outcome_.sent = false;
        outcome_.failedStep = step;
        outcome_.reply = std::move(reply);
        outcome_.detail = std::move(detail);
        return false;
    }

    // A missing or broken reply marks the connection unusable and stores the session's problem as
    // the detail. A whole reply with any other code stores the server's text as the reply. The
    // code must match exactly: a 251 where 250 is expected fails.
    bool Expect(const char* step, const SmtpReply& reply, int code) {
        if (!reply.Whole()) {
            connectionUsable_ = false;
            return Fail(step, {}, reply.problem);
        }
        if (reply.code != code) {
            return Fail(step, reply.text, {});
        }
        return true;
    }

    // Reset passes the result through unchanged, and sends RSET only when the step was refused.
    bool Transaction(const char* step, const std::string& line, int code) {
        return Reset(Expect(step, session_.Command(line), code));
    }

    bool Message(const std::string& message, const AcceptedHook& onAccepted) {
        std::string problem;
        // A send that fails part way leaves the server in the middle of DATA, so the connection is
        // marked unusable and no RSET is sent.
        if (!session_.Send(message, problem)) {
            connectionUsable_ = false;
            return Fail("message", {}, problem);
        }
        if (!Reset(Expect("message", session_.ReadReply(), 250))) {
            return false;
        }
        // onAccepted runs only after the server's 250 for the message, which means once the mail
        // has been taken; any failure before that skips it.
        if (onAccepted) {
            onAccepted();
        }
        return true;
    }

    // A refused step leaves the server holding a half-built mail: RSET drops
    // it. Its reply is read and does not change the outcome.
    bool Reset(bool accepted) {
        // A broken RSET reply marks the connection unusable, so QUIT is skipped afterwards.
        if (!accepted && connectionUsable_) {
            SmtpReply reset = session_.Command("RSET");
            connectionUsable_ = reset.Whole();
        }
        return accepted;
    }

    SmtpLimits limits_;
    SmtpSession session_;
    MailOutcome& outcome_;
    std::string heloName_;
    // Starts true and turns false whenever the server may not be able to answer; it decides
    // whether RSET and QUIT are sent.
    bool connectionUsable_ = true;
};

bool SystemResolve(std::vector<net::SocketAddress>& addresses, const std::string& host, int port,
                   net::Deadline deadline, const net::CancelSignal* cancel) {
    // AF_UNSPEC asks for both IPv4 and IPv6 addresses, which OnThisMachine later checks one by
    // one.
    return net::ResolveHost(addresses, host, port, AF_UNSPEC, deadline, cancel);
}

} // namespace

// An empty Resolver falls back to SystemResolve, so resolve_ is never empty.
SmtpMailer::SmtpMailer(std::function<SmtpSettings()> settings, SmtpLimits limits,
                       const net::CancelSignal* cancel, Resolver resolve)
    : settings_(std::move(settings)), limits_(limits), cancel_(cancel),
      resolve_(resolve ? std::move(resolve) : Resolver(SystemResolve)) {}

bool SmtpMailer::SendMail(const std::string& sender, const std::string& recipient,
                          const std::string& subject, const std::string& body) {
    return SendMailThen(sender, recipient, subject, body, {});
}

bool SmtpMailer::SendMailThen(const std::string& sender, const std::string& recipient,
                              const std::string& subject, const std::string& body,
                              const AcceptedHook& onAccepted) {
    // Every call replaces the previous outcome, whether the mail went or not.
    outcome_ = Exchange(sender, recipient, subject, body, onAccepted);
    return outcome_.sent;
}

MailOutcome SmtpMailer::Exchange(const std::string& sender, const std::string& recipient,
                                 const std::string& subject, const std::string& body,
                                 const AcceptedHook& onAccepted) {
    MailOutcome outcome;
    // Early returns either keep this step or name their own, and success clears all of it at the
    // end.
    outcome.failedStep = "resolving";
    // The settings are read on every send, so a change applies to the next mail.
    const SmtpSettings settings = settings_();
    const SmtpServer server = ParseSmtpServer(settings.server);
    if (!server.valid) {
        outcome.detail =
            settings.server.empty() ? kNoMailServer : "the mail server text is not a host[:port]";
        return outcome;
    }
    // Checked before any connection: there would be nothing to send, or it
    // would go to an address the user never typed.
    const std::vector<std::string> recipients = SplitAddressList(recipient);
    if (recipients.empty()) {
        outcome.failedStep = "RCPT TO";
        outcome.detail = kNoRecipient;
        return outcome;
    }
    // The mail stops before connecting only when every item is unusable. When only some are,
    // Transfer refuses those one by one and sends to the rest.
    if (std::all_of(recipients.begin(), recipients.end(),
                    [](const std::string& item) { return UnusableReason(item) != nullptr; })) {
        outcome.failedStep = "RCPT TO";
        // The detail names the first item's reason, and every item is listed as refused.
        outcome.detail =
            std::string("no usable recipient: the address ") + UnusableReason(recipients.front());
        for (const std::string& item : recipients) {
            outcome.refused.push_back({item, UnusableReason(item)});
        }
        return outcome;
    }
    if (HasControlCharacter(sender)) {
        outcome.failedStep = "MAIL FROM";
        outcome.detail = "the sender address holds a control character";
        return outcome;
    }
    // The whole-mail clock starts before the lookup. The connect limit covers the lookup and the
    // connection together and never runs past the whole deadline; with the defaults, connectBy is
    // 15 s away and wholeBy 120 s.
    const net::Deadline wholeBy = net::Deadline::In(limits_.whole);
    const net::Deadline connectBy =
        net::Deadline::Earliest(net::Deadline::In(limits_.connect), wholeBy);
    std::vector<net::SocketAddress> addresses;
    if (!resolve_(addresses, server.host, server.port, connectBy, cancel_)) {
        outcome.detail = "the mail server's name was not found";
        return outcome;
    }

    Dialogue dialogue(limits_, cancel_, wholeBy, outcome);
    EhloOffer offer;
    // Without SMTPAuth, STARTTLS is never attempted, even where the server offers it; only port
    // 465 is then encrypted.
    bool sent = dialogue.Open(server, addresses, connectBy) && dialogue.Greet(offer);
    if (sent && settings.auth) {
        // OnThisMachine checks every resolved address, not only the one the connection reached.
        sent = dialogue.Secure(server, OnThisMachine(addresses), offer) &&
               dialogue.Authenticate(offer, settings);
    }
    if (sent) {
        // One time value feeds both the Date header and the message id.
        const std::time_t now = std::time(nullptr);
        MailMessage message{DateHeader(now),
                            NewMessageId(now, LocalHostName()),
                            settings.senderName,
                            settings.returnAddress,
                            recipient,
                            subject,
                            body,
                            offer.eightBitMime};
        const bool eightBit =
            ChooseBodyEncoding(body, offer.eightBitMime) == BodyEncoding::EightBit;
        // The envelope uses the split list of recipients, while the message is built from the
        // recipient text as typed.
        sent = dialogue.Transfer(sender, recipients, MessageText(message), eightBit, onAccepted);
    }
    // Quit runs on every path that got past the lookup, failures included, and closes the socket.
    dialogue.Quit();
    if (sent) {
        // The failure fields are cleared only here. The accepted and refused lists stay, so a
        // partial delivery still lists its refusals.
        outcome.sent = true;
        outcome.failedStep.clear();
        outcome.reply.clear();
        outcome.detail.clear();
    }
    return outcome;
}

} // namespace qova
