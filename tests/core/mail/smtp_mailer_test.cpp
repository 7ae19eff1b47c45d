/*
 * Tests SmtpMailer end to end against a ScriptedServer on the loopback interface, which plays a
 * fixed list of steps (send a reply, read a line, read up to the data terminator, pause, stall,
 * close, start TLS) and records every byte the client wrote. The helpers build scripts from small
 * parts and mask the Date and Message-Id values, so whole transcripts can be compared exactly.
 * Each mailer gets a callback that supplies its settings and a set of time limits, and reports
 * through LastOutcome. The cases cover the normal exchange, each refusal, injection, several
 * recipients, time limits, a dual-stack server, 8BITMIME, AUTH, STARTTLS and which addresses count
 * as this machine.
 */
#include "mail/smtp_mailer.h"

#include "mail/local_host.h"
#include "net/resolver.h"
#include "support/black_hole.h"
#include "support/scoped_env.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>

namespace qova {
namespace {

using std::chrono::milliseconds;
using test::ScriptedServer;
using test::Step;

// Short limits, so cases where a server stalls end quickly.
SmtpLimits Quick() {
    return {milliseconds(2000), milliseconds(1000), milliseconds(500)};
}

// Points the settings at the scripted server's port, with the return address kEnvelope expects;
// everything else, auth included, stays at its default.
SmtpSettings At(const ScriptedServer& server) {
    SmtpSettings s;
    s.server = "127.0.0.1:" + std::to_string(server.Port());
    s.returnAddress = "monitor@example.org";
    return s;
}

// The client's line `line`, answered with `reply`.
std::vector<Step> Answer(std::string reply) {
    // The server reads one client line, then sends `reply`.
    return {Step::ReadLine(), Step::Send(std::move(reply))};
}

// Joins the parts in order into one script.
std::vector<Step> Script(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The server speaks first, before reading anything.
const std::vector<Step> kGreet = {Step::Send("220 mx.example ESMTP\r\n")};
// Reads the whole message through its terminator, then accepts it.
const std::vector<Step> kMessageOk = {Step::ReadUntil("\r\n.\r\n"), Step::Send("250 queued\r\n")};
// Reads QUIT and answers it.
const std::vector<Step> kBye = Answer("221 bye\r\n");

// Date and Message-Id change with every mail; the rest must be exact.
std::string Steady(const std::string& transcript) {
    // Each value up to its CR becomes "*", so "Date: Mon, ..." reads "Date: *"; static so the
    // pattern is compiled once.
    static const std::regex varying("(Date|Message-Id): [^\r]*");
    return std::regex_replace(transcript, varying, "$1: *");
}

// What the client names itself as over a connection from 127.0.0.1.
std::string OwnName() {
    // The same rule the mailer applies: the host name if it is fully qualified, else the loopback
    // address literal; the port does not matter.
    net::SocketAddress local = test::LoopbackAddress("127.0.0.1", 0);
    return HeloName(LocalHostName(), &local);
}
std::string Helo() {
    return "HELO " + OwnName() + "\r\n";
}
std::string Ehlo() {
    return "EHLO " + OwnName() + "\r\n";
}

// The envelope for one sender and one recipient, with no BODY parameter.
const std::string kEnvelope = "MAIL FROM:<monitor@example.org>\r\nRCPT TO:<ops@example.org>\r\n";
const std::string kMime = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                          "Content-Transfer-Encoding: 7bit\r\n";
// The masked message Send produces for its subject "Alert - site" and body "Site unreachable".
const std::string kMessage = "Date: *\r\nMessage-Id: *\r\nFrom: QOVA <monitor@example.org>\r\n"
                             "To: <ops@example.org>\r\nSubject: Alert - site\r\n" +
                             kMime + "\r\nSite unreachable\r\n.\r\n";

// Checks that SendMail's result agrees with the outcome, then returns a copy of that outcome.
MailOutcome Send(SmtpSettings settings, SmtpLimits limits = Quick()) {
    SmtpMailer mailer([settings] { return settings; }, limits);
    bool sent = mailer.SendMail("monitor@example.org", "ops@example.org", "Alert - site",
                                "Site unreachable");
    EXPECT_EQ(sent, mailer.LastOutcome().sent);
    return mailer.LastOutcome();
}

// The body's LF and CRLF both end up as CRLF, ".dot line" gets its dot doubled, and "last" gets a
// line end before the terminator.
TEST(SmtpMailer, WholeExchangeIsByteExact) {
    ScriptedServer server(
        Script({kGreet, Answer("250 mx.example\r\n"), Answer("250 ok\r\n"), Answer("250 ok\r\n"),
                Answer("354 go ahead\r\n"), kMessageOk, kBye}));
    SmtpSettings settings = At(server);
    SmtpMailer mailer([settings] { return settings; }, Quick());
    ASSERT_TRUE(mailer.SendMail("monitor@example.org", "ops@example.org", "Alert - site",
                                "first line\n.dot line\r\nlast"));
    // Waiting for the server to finish its script makes sure the QUIT has been recorded before the
    // transcript is read.
    EXPECT_TRUE(server.WaitFinished(1, milliseconds(2000)));
    EXPECT_EQ(Steady(server.Transcript()),
              Ehlo() + kEnvelope + "DATA\r\n" +
                  "Date: *\r\nMessage-Id: *\r\nFrom: QOVA <monitor@example.org>\r\n"
                  "To: <ops@example.org>\r\nSubject: Alert - site\r\n" +
                  kMime + "\r\nfirst line\r\n..dot line\r\nlast\r\n.\r\nQUIT\r\n");
    // Steady masked these two values, so their real shapes are checked here instead.
    EXPECT_TRUE(std::regex_search(server.Transcript(),
                                  std::regex(R"(\r\nDate: [A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} )"
                                             R"(\d\d:\d\d:\d\d [+-]\d{4}\r\n)")));
    EXPECT_TRUE(std::regex_search(
        server.Transcript(), std::regex("\r\nMessage-Id: <\\d+\\.\\d+\\.\\d+@[^>\r\n]+>\r\n")));
}

// Every way a server can refuse, each with what the client must have sent.
TEST(SmtpMailer, FailureTable) {
    const std::string head = Ehlo() + kEnvelope + "DATA\r\n";
    // Each row is a script, the expected outcome (sent, failed step, reply kept) and the masked
    // transcript the client must have written.
    struct Case {
        const char* name;
        std::vector<Step> script;
        bool sent;
        const char* step;
        const char* reply;
        std::string transcript;
    } cases[] = {
        {"greeting 554", Script({{Step::Send("554 no service\r\n")}, kBye}), false, "greeting",
         "554 no service\r\n", "QUIT\r\n"},
        {"EHLO unknown, HELO 501: no RSET",
         Script({kGreet, Answer("500 what?\r\n"), Answer("501 bad name\r\n"), kBye}), false, "HELO",
         "501 bad name\r\n", Ehlo() + Helo() + "QUIT\r\n"},
        {"EHLO unknown: HELO, then the mail",
         Script({kGreet, Answer("502 no\r\n"), Answer("250 hi\r\n"), Answer("250 ok\r\n"),
                 Answer("251 will forward\r\n"), Answer("354 go\r\n"), kMessageOk, kBye}),
         true, "", "", Ehlo() + Helo() + kEnvelope + "DATA\r\n" + kMessage + "QUIT\r\n"},
        {"RCPT 550: RSET, never DATA",
         Script({kGreet, Answer("250 hi\r\n"), Answer("250 ok\r\n"), Answer("550 no such user\r\n"),
                 Answer("250 reset\r\n"), kBye}),
         false, "RCPT TO", "550 no such user\r\n", Ehlo() + kEnvelope + "RSET\r\nQUIT\r\n"},
        {"DATA 451: RSET, no message",
         Script({kGreet, Answer("250 hi\r\n"), Answer("250 ok\r\n"), Answer("250 ok\r\n"),
                 Answer("451 try later\r\n"), Answer("250 reset\r\n"), kBye}),
         false, "DATA", "451 try later\r\n", head + "RSET\r\nQUIT\r\n"},
        {"552 after the message: RSET",
         Script({kGreet,
                 Answer("250 hi\r\n"),
                 Answer("250 ok\r\n"),
                 Answer("250 ok\r\n"),
                 Answer("354 go\r\n"),
                 {Step::ReadUntil("\r\n.\r\n"), Step::Send("552 too big\r\n")},
                 Answer("250 reset\r\n"),
                 kBye}),
         false, "message", "552 too big\r\n", head + kMessage + "RSET\r\nQUIT\r\n"},
        {"closed right after 250: sent",
         Script({kGreet,
                 Answer("250 hi\r\n"),
                 Answer("250 ok\r\n"),
                 Answer("250 ok\r\n"),
                 Answer("354 go\r\n"),
                 kMessageOk,
                 {Step::Close()}}),
         true, "", "", head + kMessage},
        {"never answers", {Step::Stall()}, false, "greeting", "", ""},
        {"greeting in two pieces is one reply",
         Script({{Step::Send("220-mx.example\r\n"), Step::Pause(milliseconds(100)),
                  Step::Send("220 ready\r\n")},
                 Answer("250-mx.example\r\n250 SIZE 1000\r\n"),
                 Answer("250 ok\r\n"),
                 Answer("250 ok\r\n"),
                 Answer("354 go\r\n"),
                 kMessageOk,
                 kBye}),
         true, "", "", head + kMessage + "QUIT\r\n"},
        {"closed after MAIL FROM: no RSET on a dead line",
         Script({kGreet, Answer("250 hi\r\n"), {Step::ReadLine(), Step::Close()}}), false,
         "MAIL FROM", "", Ehlo() + "MAIL FROM:<monitor@example.org>\r\n"},
    };
    // Rules the rows pin down: a refused greeting gets only QUIT; HELO follows an EHLO the server
    // does not know; 251 counts as accepted; RSET follows a refusal only once MAIL FROM was
    // accepted, and never on a closed connection; a close right after the final 250 still counts
    // as sent; a reply split across two writes is one reply.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        MailOutcome outcome =
            Send(At(server), {milliseconds(2000), milliseconds(300), milliseconds(300)});
        EXPECT_EQ(outcome.sent, c.sent);
        EXPECT_EQ(outcome.failedStep, c.step);
        EXPECT_EQ(outcome.reply, c.reply);
        // Stopped before the transcript is read, so the server has finished recording.
        server.Stop();
        EXPECT_EQ(Steady(server.Transcript()), c.transcript);
    }
}

TEST(SmtpMailer, NoServerNoConnection) {
    // With no server set, the send fails at "resolving" without any connection.
    SmtpMailer mailer([] { return SmtpSettings{}; }, Quick());
    EXPECT_FALSE(mailer.SendMail("a@b", "c@d", "s", "b"));
    EXPECT_EQ(mailer.LastOutcome().failedStep, "resolving");
    EXPECT_EQ(mailer.LastOutcome().detail, "no mail server is set");
}

// The settings are asked for at every send, so a new server is used at once.
TEST(SmtpMailer, ReadsTheServerAfreshAtEverySend) {
    auto full = Script({kGreet, Answer("250 hi\r\n"), Answer("250 ok\r\n"), Answer("250 ok\r\n"),
                        Answer("354 go\r\n"), kMessageOk, kBye});
    ScriptedServer first(full), second(full);
    // The callback captures `current` by reference, so moving the pointer sends the next mail to
    // the other server.
    const ScriptedServer* current = &first;
    SmtpMailer mailer([&] { return At(*current); }, Quick());
    EXPECT_TRUE(mailer.SendMail("a@b", "c@d", "s", "b"));
    current = &second;
    EXPECT_TRUE(mailer.SendMail("a@b", "c@d", "s", "b"));
    // One connection each shows every send asked the callback again.
    EXPECT_EQ(first.Connections(), 1);
    EXPECT_EQ(second.Connections(), 1);
}

// A header value loses its control characters; an address holding one is
// refused, never cleaned into an address the user did not type.
TEST(SmtpMailer, InjectedLinesNeverBecomeCommandsOrHeaders) {
    ScriptedServer server(Script({kGreet, Answer("250 hi\r\n"), Answer("250 ok\r\n"),
                                  Answer("250 ok\r\n"), Answer("354 go\r\n"), kMessageOk, kBye}));
    SmtpSettings settings = At(server);
    settings.senderName = "QOVA\r\nBcc: victim@example.org";
    SmtpMailer mailer([settings] { return settings; }, Quick());
    // The second list item holds a line feed, so it is refused while the first is still sent;
    // "evil" appears nowhere in the transcript, not even in the To header.
    ASSERT_TRUE(mailer.SendMail("monitor@example.org", "ops@example.org, evil@example.org\nDATA",
                                "Hi\r\n\r\nfake body", "body"));
    server.Stop();
    std::string t = server.Transcript();
    EXPECT_THAT(t, ::testing::Not(::testing::HasSubstr("evil")));
    EXPECT_THAT(t, ::testing::HasSubstr("\r\nFrom: \"QOVABcc: victim@example.org\" <"));
    // Both line ends are removed, leaving the subject as one line.
    EXPECT_THAT(t, ::testing::HasSubstr("\r\nSubject: Hifake body\r\n"));
    ASSERT_EQ(mailer.LastOutcome().refused.size(), 1u);
    EXPECT_EQ(mailer.LastOutcome().refused[0].reply, "holds a control character");

    // The return address holds control characters, so the send fails at MAIL FROM; the count stays
    // at 1 from the first send, showing no second connection.
    EXPECT_FALSE(mailer.SendMail("a@example.org>\r\nRCPT TO:<victim@example.org", "ops@example.org",
                                 "s", "b"));
    EXPECT_EQ(mailer.LastOutcome().failedStep, "MAIL FROM");
    EXPECT_EQ(server.Connections(), 1); // refused before connecting
}

// Each address of a list gets its own RCPT TO; the mail goes when the server
// takes one, and the outcome names the refused ones.
TEST(SmtpMailer, SeveralRecipients) {
    // Three items; the comma inside the quoted name does not split.
    const std::string list = "ops@example.org, bad@example.org; \"Ops, Team\" <team@example.org>";
    const std::string rcpts = "RCPT TO:<ops@example.org>\r\nRCPT TO:<bad@example.org>\r\n"
                              "RCPT TO:<team@example.org>\r\n";
    struct Case {
        const char* name;
        std::vector<Step> script;
        bool sent;
        std::vector<std::string> accepted;
        size_t refused;
        // The commands after the three RCPT TO, which tell whether DATA or RSET followed.
        std::string tail; // what follows the three RCPT TO
    } cases[] = {
        {"one of three refused",
         Script({kGreet, Answer("250 hi\r\n"), Answer("250 ok\r\n"), Answer("250 ok\r\n"),
                 Answer("550 5.1.1 no such user\r\n"), Answer("251 will forward\r\n"),
                 Answer("354 go\r\n"), kMessageOk, kBye}),
         true,
         {"ops@example.org", "team@example.org"},
         1,
         "DATA\r\n"},
        {"all refused: RSET, no DATA",
         Script({kGreet, Answer("250 hi\r\n"), Answer("250 ok\r\n"), Answer("550 no\r\n"),
                 Answer("550 no\r\n"), Answer("553 no\r\n"), Answer("250 reset\r\n"), kBye}),
         false,
         {},
         3,
         "RSET\r\nQUIT\r\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        SmtpSettings settings = At(server);
        SmtpMailer mailer([settings] { return settings; }, Quick());
        EXPECT_EQ(mailer.SendMail("monitor@example.org", list, "s", "b"), c.sent);
        server.Stop();
        MailOutcome outcome = mailer.LastOutcome();
        EXPECT_EQ(outcome.accepted, c.accepted);
        EXPECT_EQ(outcome.refused.size(), c.refused);
        std::string t = server.Transcript();
        EXPECT_THAT(t,
                    ::testing::HasSubstr("MAIL FROM:<monitor@example.org>\r\n" + rcpts + c.tail));
        if (c.sent) {
            // The To header lists every address as typed, refused ones included.
            EXPECT_EQ(outcome.refused[0].address, "bad@example.org");
            EXPECT_THAT(t, ::testing::HasSubstr("\r\nTo: <ops@example.org>, <bad@example.org>, "
                                                "\"Ops, Team\" <team@example.org>\r\n"));
        } else {
            // When all are refused, the outcome keeps the last refusal's reply.
            EXPECT_EQ(outcome.failedStep, "RCPT TO");
            EXPECT_EQ(outcome.reply, "553 no\r\n");
        }
    }

    SmtpSettings closed;
    // Nothing is expected to listen on this port; the details below name the recipient problem
    // rather than a connection error.
    closed.server = "127.0.0.1:1";
    SmtpMailer mailer([closed] { return closed; }, Quick());
    // Only separators, so no recipient at all.
    EXPECT_FALSE(mailer.SendMail("a@b", " , ;", "s", "b"));
    EXPECT_EQ(mailer.LastOutcome().detail, kNoRecipient);
    // The one address holds control characters; it is refused at RCPT TO with that reason in the
    // detail.
    EXPECT_FALSE(mailer.SendMail("a@b", "ops@example.org\r\nDATA", "s", "b"));
    EXPECT_EQ(mailer.LastOutcome().failedStep, "RCPT TO");
    EXPECT_EQ(mailer.LastOutcome().detail,
              "no usable recipient: the address holds a control character");
}

// The episode is recorded the moment the server takes the message: the
// goodbye may hang, or the process may end during it.
TEST(SmtpMailer, AcceptedHookRunsBeforeTheGoodbye) {
    // The server reads QUIT and then never answers, so the goodbye hangs.
    ScriptedServer server(Script({kGreet,
                                  Answer("250 hi\r\n"),
                                  Answer("250 ok\r\n"),
                                  Answer("250 ok\r\n"),
                                  Answer("354 go\r\n"),
                                  kMessageOk,
                                  {Step::ReadLine(), Step::Stall()}}));
    SmtpSettings settings = At(server);
    SmtpMailer mailer([settings] { return settings; }, Quick());
    std::optional<std::string> seenAtHook;
    // The hook records the transcript as it is when called; it must already hold the terminator
    // and not yet QUIT, so it runs after the final 250 and before the goodbye.
    EXPECT_TRUE(mailer.SendMailThen("monitor@example.org", "ops@example.org", "s", "b",
                                    [&] { seenAtHook = server.Transcript(); }));
    ASSERT_TRUE(seenAtHook);
    EXPECT_THAT(*seenAtHook, ::testing::HasSubstr("\r\n.\r\n"));
    EXPECT_THAT(*seenAtHook, ::testing::Not(::testing::HasSubstr("QUIT")));

    // A 554 after the message means the mail was not taken, so the hook must not run.
    ScriptedServer refusing(Script({kGreet,
                                    Answer("250 hi\r\n"),
                                    Answer("250 ok\r\n"),
                                    Answer("250 ok\r\n"),
                                    Answer("354 go\r\n"),
                                    {Step::ReadUntil("\r\n.\r\n"), Step::Send("554 no\r\n")},
                                    Answer("250 reset\r\n"),
                                    kBye}));
    settings = At(refusing);
    SmtpMailer second([settings] { return settings; }, Quick());
    bool called = false;
    EXPECT_FALSE(second.SendMailThen("monitor@example.org", "ops@example.org", "s", "b",
                                     [&] { called = true; }));
    EXPECT_FALSE(called);
}

// A server that answers every step just in time cannot stretch one mail past
// the whole limit.
TEST(SmtpMailer, WholeMailHasOneLimit) {
    // Each reply comes 250 ms late, inside the 400 ms reply limit.
    auto slow = [](const char* reply) {
        return std::vector<Step>{Step::ReadLine(), Step::Pause(milliseconds(250)),
                                 Step::Send(reply)};
    };
    ScriptedServer server(Script({kGreet, slow("250 hi\r\n"), slow("250 ok\r\n"),
                                  slow("250 ok\r\n"), slow("354 go\r\n"), kMessageOk, kBye}));
    SmtpLimits limits = Quick();
    limits.reply = milliseconds(400);
    // Trace: the EHLO reply lands near 250 ms, MAIL FROM near 500 ms and RCPT TO near 750 ms, past
    // the 600 ms whole limit, so the mail times out there.
    limits.whole = milliseconds(600);
    auto start = std::chrono::steady_clock::now();
    MailOutcome outcome = Send(At(server), limits);
    EXPECT_FALSE(outcome.sent);
    EXPECT_EQ(outcome.detail, "timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1500));
}

// A server whose name answers with a black-holed IPv6 address first: the
// mail still goes, over IPv4, long before the connect limit.
TEST(SmtpMailer, DualStackServerWithASilentIpv6Address) {
    // An address whose connects never complete.
    test::BlackHole silent;
    ASSERT_TRUE(silent.Ready());
    ScriptedServer server(Script({kGreet, Answer("250 hi\r\n"), Answer("250 ok\r\n"),
                                  Answer("250 ok\r\n"), Answer("354 go\r\n"), kMessageOk, kBye}));
    SmtpSettings settings;
    settings.server = "mail.dual.test";
    settings.returnAddress = "monitor@example.org";
    const net::SocketAddress v4 = test::LoopbackAddress("127.0.0.1", server.Port());
    // The resolver hands out the silent address first and the scripted server second, and succeeds
    // only for this host name.
    SmtpMailer mailer([settings] { return settings; },
                      {milliseconds(15000), milliseconds(2000), milliseconds(500)}, nullptr,
                      [&](std::vector<net::SocketAddress>& found, const std::string& host, int,
                          net::Deadline, const net::CancelSignal*) {
                          found = {silent.Address(), v4};
                          return host == "mail.dual.test";
                      });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(mailer.SendMail("monitor@example.org", "ops@example.org", "s", "b"))
        << mailer.LastOutcome().failedStep << " " << mailer.LastOutcome().detail;
    // Well inside the 15-second first limit, so the mailer does not wait out the silent address
    // before trying the other.
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(3000));
}

// 8-bit text goes as 8bit, announced in MAIL FROM, where the server offers
// 8BITMIME; elsewhere as quoted-printable.
TEST(SmtpMailer, EightBitBodyFollowsTheOffer) {
    for (bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "8BITMIME offered" : "not offered");
        // The EHLO reply holds the 8BITMIME keyword only in the offered round.
        ScriptedServer server(Script(
            {kGreet, Answer(offered ? "250-mx\r\n250 8BITMIME\r\n" : "250 mx\r\n"),
             Answer("250 ok\r\n"), Answer("250 ok\r\n"), Answer("354 go\r\n"), kMessageOk, kBye}));
        SmtpSettings settings = At(server);
        SmtpMailer mailer([settings] { return settings; }, Quick());
        EXPECT_TRUE(
            mailer.SendMail("monitor@example.org", "ops@example.org", "s", "Grüße aus Köln"));
        server.Stop();
        std::string t = server.Transcript();
        // BODY=8BITMIME is added to MAIL FROM exactly when it was offered.
        EXPECT_EQ(t.find("MAIL FROM:<monitor@example.org> BODY=8BITMIME\r\n") != std::string::npos,
                  offered);
        EXPECT_THAT(
            t, ::testing::HasSubstr(offered ? "Transfer-Encoding: 8bit\r\n\r\nGrüße aus Köln\r\n"
                                            : "Transfer-Encoding: quoted-printable\r\n\r\n"
                                              "Gr=C3=BC=C3=9Fe aus K=C3=B6ln\r\n"));
    }
}

// Authentication against a server on this machine, which may see the
// password without TLS.
TEST(SmtpMailer, AuthTable) {
    // What follows a successful login: envelope, data, message and QUIT.
    const std::string tail = kEnvelope + "DATA\r\n" + kMessage + "QUIT\r\n";
    // The server's side of that tail.
    const auto rest = Script(
        {Answer("250 ok\r\n"), Answer("250 ok\r\n"), Answer("354 go\r\n"), kMessageOk, kBye});
    struct Case {
        const char* name;
        std::vector<Step> script;
        bool sent;
        const char* step;
        std::string transcript;
    } cases[] = {
        {"PLAIN preferred",
         Script({kGreet, Answer("250-mx\r\n250 AUTH LOGIN PLAIN\r\n"), Answer("235 ok\r\n"), rest}),
         true, "", Ehlo() + "AUTH PLAIN AG1lAHNlY3JldA==\r\n" + tail},
        {"LOGIN when only LOGIN is offered",
         Script({kGreet, Answer("250-mx\r\n250 AUTH LOGIN\r\n"), Answer("334 VXNlcm5hbWU6\r\n"),
                 Answer("334 UGFzc3dvcmQ6\r\n"), Answer("235 ok\r\n"), rest}),
         true, "", Ehlo() + "AUTH LOGIN\r\nbWU=\r\nc2VjcmV0\r\n" + tail},
        {"refused login",
         Script({kGreet, Answer("250-mx\r\n250 AUTH PLAIN\r\n"), Answer("535 bad credentials\r\n"),
                 kBye}),
         false, "AUTH", Ehlo() + "AUTH PLAIN AG1lAHNlY3JldA==\r\nQUIT\r\n"},
        {"no usable mechanism", Script({kGreet, Answer("250-mx\r\n250 AUTH CRAM-MD5\r\n"), kBye}),
         false, "AUTH", Ehlo() + "QUIT\r\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        SmtpSettings settings = At(server);
        // Credentials go to a server on this machine, so no TLS is needed to send them.
        settings.auth = true;
        settings.username = "me";
        settings.password = "secret";
        MailOutcome outcome = Send(settings);
        EXPECT_EQ(outcome.sent, c.sent);
        EXPECT_EQ(outcome.failedStep, c.step);
        server.Stop();
        EXPECT_EQ(Steady(server.Transcript()), c.transcript);
    }
}

// Each test gets a temporary folder for the test CA and a handle on SSL_CERT_FILE.
class SmtpTls : public ::testing::Test {
  protected:
    test::TempDir dir_;
    test::ScopedEnv certFile_{"SSL_CERT_FILE"};
};

// STARTTLS where offered, and the password only after the certificate checked
// out: a server the client cannot verify never sees it.
TEST_F(SmtpTls, StartTlsBeforeTheLogin) {
    test::TestCa ca(dir_.Path());
    // After "220 go ahead" both sides start TLS, and the server then reads a second EHLO, whose
    // reply offers AUTH again.
    auto script = Script({kGreet,
                          Answer("250-mx\r\n250-STARTTLS\r\n250 AUTH PLAIN\r\n"),
                          Answer("220 go ahead\r\n"),
                          {Step::StartTls()},
                          Answer("250-mx\r\n250 AUTH PLAIN\r\n"),
                          Answer("235 ok\r\n"),
                          Answer("250 ok\r\n"),
                          Answer("250 ok\r\n"),
                          Answer("354 go\r\n"),
                          kMessageOk,
                          kBye});
    for (bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "unknown authority");
        if (trusted) {
            // Pointing SSL_CERT_FILE at the test CA makes the server trusted; pointing it at a
            // file that does not exist leaves it unknown.
            certFile_.Set(ca.CaFile().c_str());
        } else {
            certFile_.Set(dir_.File("none.pem").c_str());
        }
        // Plain text until STARTTLS, then TLS with the CA's server identity.
        ScriptedServer server(script, {.tls = ca.ServerIdentity(), .tlsFromStart = false});
        SmtpSettings settings = At(server);
        settings.auth = true;
        settings.username = "me";
        settings.password = "secret";
        MailOutcome outcome = Send(settings);
        server.Stop();
        if (trusted) {
            EXPECT_TRUE(outcome.sent) << outcome.failedStep << outcome.detail;
            // EHLO twice, and AUTH only after the second one, inside TLS.
            EXPECT_EQ(Steady(server.Transcript()),
                      Ehlo() + "STARTTLS\r\n" + Ehlo() + "AUTH PLAIN AG1lAHNlY3JldA==\r\n" +
                          kEnvelope + "DATA\r\n" + kMessage + "QUIT\r\n");
        } else {
            EXPECT_FALSE(outcome.sent);
            EXPECT_EQ(outcome.failedStep, "TLS");
            // The search covers the whole transcript, so no AUTH command, and with it no password,
            // was sent.
            EXPECT_THAT(server.Transcript(), ::testing::Not(::testing::HasSubstr("AUTH")));
        }
    }
}

// True only when the list is not empty and every address in it is loopback: any IPv4 loopback
// address, ::1, or an IPv4-mapped loopback; one other address makes the list false.
TEST(OnThisMachine, ClearTextPasswordOnlyForLoopback) {
    struct Case {
        std::vector<const char*> hosts;
        bool local;
    } cases[] = {
        {{"127.0.0.1"}, true},
        {{"127.5.6.7"}, true},
        {{"::1"}, true},
        {{"::ffff:127.0.0.1"}, true},
        {{"127.0.0.1", "::1"}, true},
        {{"10.0.0.1"}, false},
        {{"128.0.0.1"}, false},
        {{"::ffff:10.0.0.1"}, false},
        {{"2001:db8::1"}, false},
        {{"127.0.0.1", "192.0.2.1"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        std::vector<net::SocketAddress> addresses;
        // Each host is a numeric literal resolved on its own and appended, so a row can mix
        // families.
        for (const char* host : c.hosts) {
            std::vector<net::SocketAddress> one;
            ASSERT_TRUE(
                net::ResolveHost(one, host, 25, AF_UNSPEC, net::Deadline::In(milliseconds(1000))));
            addresses.insert(addresses.end(), one.begin(), one.end());
        }
        // The message names only the first host of the row.
        EXPECT_EQ(OnThisMachine(addresses), c.local) << (c.hosts.empty() ? "" : c.hosts[0]);
    }
}

} // namespace
} // namespace qova
