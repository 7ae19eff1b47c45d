/*
 * Wraps one net::Connection for the mail client, capping every wait both by its own limit and by
 * the deadline of the whole mail. Command sends a line with CR LF and reads one reply. ReadReply
 * buffers incoming bytes in received_ and cuts off one whole reply at a time, keeping any surplus
 * for the next call; HasUnreadBytes looks at that surplus. Failures come back as an SmtpReply with
 * problem set.
 */
#include "mail/smtp_session.h"

#include "mail/smtp_reply.h"

namespace qova {
namespace {

// A reply longer than this is not a mail server talking; stop reading.
constexpr size_t kMaxReply = 64 * 1024;

} // namespace

SmtpSession::SmtpSession(SmtpLimits limits, const net::CancelSignal* cancel, net::Deadline wholeBy)
    : limits_(limits), cancel_(cancel), wholeBy_(wholeBy) {}

// E.g. a 30 s limit with 10 s left of the whole mail gives a deadline 10 s away.
net::Deadline SmtpSession::Within(std::chrono::milliseconds limit) const {
    return net::Deadline::Earliest(net::Deadline::In(limit), wholeBy_);
}

net::NetError SmtpSession::Connect(const std::vector<net::SocketAddress>& addresses,
                                   net::Deadline deadline) {
    return connection_.Connect(addresses, net::Deadline::Earliest(deadline, wholeBy_), cancel_);
}

net::NetError SmtpSession::StartTls(const std::string& host) {
    return connection_.StartTls(host, Within(limits_.reply), cancel_);
}

bool SmtpSession::Send(std::string_view text, std::string& problem) {
    net::IoResult sent = connection_.SendAll(text, Within(limits_.reply), cancel_);
    if (!sent.Ok()) {
        problem = std::string(net::ToText(sent.error));
        return false;
    }
    return true;
}

SmtpReply SmtpSession::ReadReply(std::chrono::milliseconds limit) {
    // One deadline covers the whole reply, so a server that trickles bytes cannot stretch it.
    net::Deadline deadline = Within(limit);
    SmtpReply reply;
    char buffer[4096];
    while (true) {
        // The buffer is checked before any read, so a reply that arrived together with the
        // previous one is returned without waiting.
        if (size_t length = WholeReplyLength(received_); length > 0) {
            reply.text = received_.substr(0, length);
            reply.code = ReplyCode(reply.text);
            received_.erase(0, length);
            return reply;
        }
        if (received_.size() > kMaxReply) {
            reply.problem = "reply too long";
            return reply;
        }
        net::IoResult got = connection_.Receive(buffer, sizeof buffer, deadline, cancel_);
        // Zero bytes with no error means that the server closed the connection.
        if (!got.Ok() || got.bytes == 0) {
            reply.problem = got.Ok() ? "connection closed" : std::string(net::ToText(got.error));
            return reply;
        }
        received_.append(buffer, got.bytes);
    }
}

SmtpReply SmtpSession::Command(std::string_view line) {
    std::string problem;
    if (!Send(std::string(line) + "\r\n", problem)) {
        SmtpReply none;
        none.problem = problem;
        return none;
    }
    return ReadReply();
}

} // namespace qova
