#include "engine/probe.h"

#include "engine/probe_reason_curl.h"
#include "engine/verdict.h"
#include "net/resolver.h"
#include "support/scoped_env.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <curl/curl.h>
#include <filesystem>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qova {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using test::ScriptedServer;
using test::Step;

TEST(SplitAddress, FindsSchemeCredentialsHostPortAndPath) {
    struct Case {
        const char* address;
        bool valid;
        bool tls;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"example.com", true, false, "example.com", 80, ""},
        {"example.com/", true, false, "example.com", 80, ""},
        {"http://example.com:81/a/b?x=1", true, false, "example.com", 81, "a/b?x=1"},
        {"HTTP://example.com/", true, false, "example.com", 80, ""},
        {"hTtPs://example.com/x", true, true, "example.com", 443, "x"},
        {"https://example.com:8443", true, true, "example.com", 8443, ""},
        // Only a scheme at the very start is one: a query keeps its own.
        {"example.com/go?to=http://other", true, false, "example.com", 80, "go?to=http://other"},
        {"http://[::1]:8080/status", true, false, "::1", 8080, "status"},
        {"[::1]", true, false, "::1", 80, ""},
        {"10.0.0.5:8080", true, false, "10.0.0.5", 8080, ""},
        {"example.com:81abc/x", true, false, "example.com", 81, "x"},
        // "?" and "#" end the host as "/" does; a fragment is never sent.
        {"http://example.com?x=1", true, false, "example.com", 80, "?x=1"},
        {"example.com:8080?x=1", true, false, "example.com", 8080, "?x=1"},
        {"http://example.com/page#top", true, false, "example.com", 80, "page"},
        {"example.com#top", true, false, "example.com", 80, ""},
        {"http://user:pa:ss@example.com:81/x", true, false, "example.com", 81, "x"},
        {"example.com:abc", false, false, "example.com", 0, ""},
        {"example.com:70000", false, false, "example.com", -1, ""},
        {"http://", false, false, "", 80, ""},
        {"", false, false, "", 80, ""},
        {"[::1", false, false, "", 80, ""},
        {"example.com/a\r\nX-Evil: 1", false, false, "", 80, ""},
        {"exa\x7Fmple.com", false, false, "", 80, ""},
    };
    for (const Case& c : cases) {
        ProbeTarget t = SplitAddress(c.address);
        SCOPED_TRACE(c.address);
        EXPECT_EQ(t.valid, c.valid);
        if (!c.valid && !*c.host) {
            continue;
        }
        EXPECT_EQ(t.tls, c.tls);
        EXPECT_EQ(t.host, c.host);
        EXPECT_EQ(t.port, c.port);
        EXPECT_EQ(t.path, c.path);
    }
    ProbeTarget withCredentials = SplitAddress("http://us%40er:pa:ss@example.com/");
    EXPECT_TRUE(withCredentials.hasCredentials);
    EXPECT_EQ(withCredentials.user, "us@er");
    EXPECT_EQ(withCredentials.password, "pa:ss");
}

TEST(ProbeUrl, EncodesWhatCannotStandInARequestAndRefusesWhatIsNoUrl) {
    struct Case {
        const char* address;
        const char* url; // nullptr: refused
    } cases[] = {
        {"example.com", "http://example.com:80/"},
        {"https://[::1]/a", "https://[::1]:443/a"},
        {"example.com/a b/c?q=x y", "http://example.com:80/a%20b/c?q=x%20y"},
        {"example.com/%41%zz%", "http://example.com:80/%41%25zz%25"},
        {"example.com/\xC3\xA9t\xC3\xA9", "http://example.com:80/%C3%A9t%C3%A9"},
        {"example.com/a\"<>{}|\\^`", "http://example.com:80/a%22%3C%3E%7B%7D%7C%5C%5E%60"},
        {"user:secret@example.com/", "http://example.com:80/"},
        {"b\xC3\xBC"
         "cher.example/",
         "http://xn--bcher-kva.example:80/"}, // an international name
        {"exa mple.com", nullptr},
        {"\xFF"
         "bad.example",
         nullptr}, // not UTF-8: no name
        {"[not-an-address]/", nullptr},
        {"example.com:0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::optional<std::string> url = ProbeUrl(SplitAddress(c.address));
        if (c.url) {
            ASSERT_TRUE(url.has_value());
            EXPECT_EQ(*url, c.url);
        } else {
            EXPECT_FALSE(url.has_value()) << *url;
        }
    }
}

TEST(ShownAddress, HidesThePasswordOnly) {
    EXPECT_EQ(ShownAddress("http://user:secret@example.com/a"), "http://user:***@example.com/a");
    EXPECT_EQ(ShownAddress("user:secret@example.com:81"), "user:***@example.com:81");
    EXPECT_EQ(ShownAddress("https://user@example.com/"), "https://user@example.com/");
    EXPECT_EQ(ShownAddress("example.com:81/?mail=a@b"), "example.com:81/?mail=a@b");
    EXPECT_EQ(ShownAddress("example.com/p:q@r"), "example.com/p:q@r");
}

TEST(TakeStatusCode, ReadsTheFirstLine) {
    struct Case {
        const char* answer;
        const char* status;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\nbody", "200"},
        {"HTTP/1.1 404 Not Found\r\n", "404"},
        {"HTTP/1.0 200\r\n\r\n", "200"},
        {"HTTP/1.0 301\n", "301"},
        {"HTTP/1.0  200 OK\r\n", ""}, // the code ends at the next space: an empty code
        {"NOSPACEATALL\r\n\r\n", ""},
        {" 200 OK\r\n", ""},
        {"HTTP/1.0 200", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TakeStatusCode(c.answer), c.status) << c.answer;
    }
}

TEST(ResolveHost, NumericOnlyWhenItParsesAsAnAddress) {
    EXPECT_TRUE(net::IsNumericHost("10.0.0.5"));
    EXPECT_TRUE(net::IsNumericHost("::1"));
    EXPECT_TRUE(net::IsNumericHost("[::1]"));
    EXPECT_FALSE(net::IsNumericHost("1example.com"));
    EXPECT_FALSE(net::IsNumericHost("0example.com"));
    EXPECT_FALSE(net::IsNumericHost("10.0.0.5x"));

    std::vector<net::SocketAddress> found;
    EXPECT_TRUE(
        net::ResolveHost(found, "localhost", 80, AF_UNSPEC, net::Deadline::In(milliseconds(5000))));
    ASSERT_FALSE(found.empty());
    EXPECT_FALSE(net::ResolveHost(found, "qova-no-such-host.invalid", 80, AF_UNSPEC,
                                  net::Deadline::In(milliseconds(5000))));
    EXPECT_FALSE(
        net::ResolveHost(found, "bad\nhost", 80, AF_UNSPEC, net::Deadline::In(milliseconds(100))));
}

// Failures no loopback peer can stage: what the library's facts mean.
TEST(OutcomeOfTransfer, TellsTimeoutsAndSocketErrorsApart) {
    struct Case {
        const char* name;
        TransferFacts facts;
        bool answered;
        ProbeReason reason;
    } cases[] = {
        {"resolver too slow",
         {CURLE_OPERATION_TIMEDOUT, 0, 0, false, false, false, "Resolving timed out after 5 ms"},
         false,
         ProbeReason::DnsTimeout},
        {"connect too slow",
         {CURLE_OPERATION_TIMEDOUT, 0, 0, true, false, false, ""},
         false,
         ProbeReason::ConnectTimeout},
        {"no status line in time",
         {CURLE_OPERATION_TIMEDOUT, 0, 0, true, true, false, ""},
         false,
         ProbeReason::NoAnswer},
        {"answer not over in time",
         {CURLE_OPERATION_TIMEDOUT, 0, 0, true, true, true, ""},
         false,
         ProbeReason::Incomplete},
        {"no route",
         {CURLE_COULDNT_CONNECT, 0, EHOSTUNREACH, true, false, false, ""},
         false,
         ProbeReason::Network},
        {"network down",
         {CURLE_COULDNT_CONNECT, 0, ENETUNREACH, true, false, false, ""},
         false,
         ProbeReason::Network},
        {"refused",
         {CURLE_COULDNT_CONNECT, 0, ECONNREFUSED, true, false, false, ""},
         false,
         ProbeReason::Refused},
        {"SYN unanswered",
         {CURLE_COULDNT_CONNECT, 0, ETIMEDOUT, true, false, false, ""},
         false,
         ProbeReason::ConnectTimeout},
        {"reset mid-answer",
         {CURLE_RECV_ERROR, 0, ECONNRESET, true, true, true, ""},
         false,
         ProbeReason::Incomplete},
        {"not yet valid",
         {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_NOT_YET_VALID, 0, true, true, false,
          "SSL certificate problem: certificate is not yet valid"},
         false,
         ProbeReason::CertExpired},
        {"headers the library cannot read",
         {CURLE_WEIRD_SERVER_REPLY, 0, 0, true, true, true, ""},
         true,
         ProbeReason::None},
        {"a scheme the library refuses before connecting",
         {CURLE_UNSUPPORTED_PROTOCOL, 0, 0, false, false, false, ""},
         false,
         ProbeReason::BadAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferOutcome outcome = OutcomeOfTransfer(c.facts);
        EXPECT_EQ(outcome.answered, c.answered);
        EXPECT_EQ(outcome.reason, c.reason);
    }
}

// Short limits so that failing cases end quickly.
ProbeOptions Quick() {
    ProbeOptions options;
    options.connectLimit = milliseconds(1000);
    options.totalLimit = milliseconds(1500);
    return options;
}

std::string Local(int port, const std::string& path = "") {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + path;
}

std::vector<Step> Answer(const std::string& bytes) {
    return {Step::ReadUntil("\r\n\r\n"), Step::Send(bytes)};
}

// Sites as they behave in the wild, each with the verdict a monitor owes its user.
TEST(ProbeSite, GivesTheRightVerdictForRealWorldAnswers) {
    std::vector<Step> trickle = Answer("HTTP/1.0 200 OK\r\n\r\n");
    for (int i = 0; i < 40; ++i) {
        trickle.push_back(Step::Send("x"));
        trickle.push_back(Step::Pause(milliseconds(100)));
    }
    auto stalled = [](std::string bytes) {
        std::vector<Step> script = Answer(std::move(bytes));
        script.push_back(Step::Stall());
        return script;
    };
    struct Case {
        const char* name;
        std::vector<Step> script;
        Verdict verdict;
        ProbeReason reason;
        const char* status;
    } cases[] = {
        {"200 closed at its length", Answer("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"),
         Verdict::Good, ProbeReason::None, "200"},
        {"HTTP/1.1 keeping the connection open after its length",
         stalled("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), Verdict::Good,
         ProbeReason::None, "200"},
        {"chunked, connection kept open",
         stalled("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"),
         Verdict::Good, ProbeReason::None, "200"},
        {"closed before its announced length",
         Answer("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nok"), Verdict::Good,
         ProbeReason::None, "200"},
        {"301 is not followed",
         Answer("HTTP/1.0 301 Moved\r\nLocation: http://127.0.0.1:1/\r\n\r\n"), Verdict::Unexpected,
         ProbeReason::None, "301"},
        {"503", Answer("HTTP/1.0 503 Service Unavailable\r\n\r\n"), Verdict::Unexpected,
         ProbeReason::None, "503"},
        {"not HTTP", Answer("NOSPACE\r\n"), Verdict::Unexpected, ProbeReason::None, ""},
        {"empty answer",
         {Step::ReadUntil("\r\n\r\n"), Step::Close()},
         Verdict::Unexpected,
         ProbeReason::None,
         ""},
        {"status line, then a stall", stalled("HTTP/1.0 200 OK\r\n"), Verdict::Unreachable,
         ProbeReason::Incomplete, ""},
        {"headers that never end", stalled("HTTP/1.0 200 OK\r\nServer: x\r\n"),
         Verdict::Unreachable, ProbeReason::Incomplete, ""},
        {"a trickle past the limit", trickle, Verdict::Unreachable, ProbeReason::Incomplete, ""},
        {"never answers",
         {Step::ReadUntil("\r\n\r\n"), Step::Stall()},
         Verdict::Unreachable,
         ProbeReason::NoAnswer,
         ""},
        {"reset",
         {Step::ReadUntil("\r\n\r\n"), Step::Reset()},
         Verdict::Unreachable,
         ProbeReason::Reset,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        const ProbeOptions options = Quick();
        const auto start = steady_clock::now();
        ProbeResult result = ProbeSite(Local(server.Port()), options);
        EXPECT_LT(steady_clock::now() - start, options.totalLimit + milliseconds(500));
        EXPECT_EQ(VerdictOf(result, 10000), c.verdict);
        EXPECT_EQ(result.reason, c.reason) << result.reasonDetail;
        EXPECT_EQ(result.status, c.status);
        if (c.reason == ProbeReason::None) {
            // Ended by the answer's own framing, not by the time limit.
            EXPECT_LT(result.loadTime, 1000.0);
        }
    }
}

TEST(ProbeSite, FailsWithAReasonBeforeAnyAnswer) {
    int closedPort;
    {
        ScriptedServer gone({});
        closedPort = gone.Port();
    }
    ScriptedServer untouched(Answer("HTTP/1.0 200 OK\r\n\r\n"));
    struct Case {
        std::string address;
        ProbeReason reason;
    } cases[] = {
        {Local(closedPort), ProbeReason::Refused},
        {"http://qova-no-such-host.invalid/", ProbeReason::Dns},
        {"127.0.0.1:abc", ProbeReason::BadAddress},
        {"http://exa mple.com/", ProbeReason::BadAddress},
        {Local(untouched.Port(), "a\r\nHost: evil"), ProbeReason::BadAddress},
        {Local(untouched.Port(), "a\tb"), ProbeReason::BadAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ProbeResult result = ProbeSite(c.address, Quick());
        EXPECT_EQ(result.loadTime, -99.0);
        EXPECT_EQ(result.reason, c.reason) << result.reasonDetail;
        EXPECT_EQ(result.status, "");
    }
    EXPECT_EQ(untouched.Connections(), 0); // a control character never reaches the network
    EXPECT_EQ(ProbeSite(Local(closedPort), Quick()).remoteIp, "127.0.0.1"); // who refused
}

TEST(ProbeSite, SendsOneBareRequestForWhatTheUserTyped) {
    struct Case {
        std::string tail; // after "127.0.0.1:<port>"
        std::string requestHead;
        std::string authorization; // "" for none
    } cases[] = {
        {"/a/b?x=1", "GET /a/b?x=1 HTTP/1.0\r\nHost: 127.0.0.1:", ""},
        {"/page#top", "GET /page HTTP/1.0\r\n", ""},
        {"/a b", "GET /a%20b HTTP/1.0\r\n", ""},
        {"?x=1", "GET /?x=1 HTTP/1.0\r\n", ""},
        {"/go?to=http://other", "GET /go?to=http://other HTTP/1.0\r\n", ""},
    };
    const std::string tail = "User-Agent: QOVA/1.7\r\nConnection: close\r\n\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        ScriptedServer server(Answer("HTTP/1.0 200 OK\r\n\r\n"));
        const std::string port = std::to_string(server.Port());
        ProbeResult result = ProbeSite("HTTP://127.0.0.1:" + port + c.tail, Quick());
        EXPECT_EQ(result.status, "200");
        EXPECT_EQ(server.Transcript().rfind(c.requestHead, 0), 0u) << server.Transcript();
    }

    // The whole request: Host, basic credentials, User-Agent, Connection and nothing else.
    ScriptedServer server(Answer("HTTP/1.0 200 OK\r\n\r\n"));
    const std::string port = std::to_string(server.Port());
    ProbeSite("http://user:pa%20ss@127.0.0.1:" + port + "/", Quick());
    EXPECT_EQ(server.Transcript(), "GET / HTTP/1.0\r\nHost: 127.0.0.1:" + port +
                                       "\r\nAuthorization: Basic dXNlcjpwYSBzcw==\r\n" + tail);
}

TEST(ProbeSite, AnInternationalNameIsSentInItsAsciiForm) {
    ScriptedServer server(Answer("HTTP/1.0 200 OK\r\n\r\n"));
    const std::string port = std::to_string(server.Port());
    ProbeOptions options = Quick();
    options.fixedNames = {"xn--bcher-kva.example:" + port + ":127.0.0.1"};
    ProbeResult result = ProbeSite("http://b\xC3\xBC"
                                   "cher.example:" +
                                       port + "/",
                                   options);
    EXPECT_EQ(result.status, "200") << result.reasonDetail;
    EXPECT_NE(server.Transcript().find("Host: xn--bcher-kva.example:" + port + "\r\n"),
              std::string::npos)
        << server.Transcript();
}

TEST(ProbeSite, RecordsPhasesAddressVersionAndSize) {
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    ScriptedServer server({Step::ReadUntil("\r\n\r\n"), Step::Pause(milliseconds(30)),
                           Step::Send(answer), Step::Stall()});
    ProbeResult result = ProbeSite(Local(server.Port()), Quick());
    const ProbePhases& p = result.phases;
    EXPECT_EQ(result.status, "200");
    EXPECT_LE(p.namelookupMs, p.connectMs);
    EXPECT_EQ(p.appconnectMs, 0.0);
    EXPECT_GE(p.starttransferMs, p.connectMs + 29.0);
    EXPECT_GE(p.totalMs, p.starttransferMs);
    EXPECT_EQ(result.loadTime, std::round(p.totalMs - p.namelookupMs));
    EXPECT_EQ(result.remoteIp, "127.0.0.1");
    EXPECT_EQ(result.httpVersion, "1.1");
    EXPECT_EQ(result.bytes, static_cast<std::int64_t>(answer.size()));
    EXPECT_FALSE(result.certificate.has_value());
}

TEST(ProbeSite, CancelEndsTheWaitAtOnce) {
    ScriptedServer silent({Step::ReadUntil("\r\n\r\n"), Step::Stall()});
    net::CancelSignal cancel;
    ProbeOptions options;
    options.cancel = &cancel;
    std::thread raiser([&cancel] {
        std::this_thread::sleep_for(milliseconds(100));
        cancel.Raise();
    });
    auto start = steady_clock::now();
    ProbeResult result = ProbeSite(Local(silent.Port()), options);
    EXPECT_LT(steady_clock::now() - start, milliseconds(2000));
    EXPECT_EQ(result.loadTime, -99.0);
    EXPECT_EQ(result.reason, ProbeReason::Cancelled);
    raiser.join();
}

TEST(ProbeSite, AGibibyteAnswerIsReadWithFlatMemory) {
    const uint64_t chunks = 16384; // 1 GiB of 64 KiB chunks
    ScriptedServer server({Step::ReadUntil("\r\n\r\n"), Step::Send("HTTP/1.0 200 OK\r\n\r\n"),
                           Step::SendRepeated(std::string(64 * 1024, 'x'), chunks)});
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    ProbeOptions options;
    options.totalLimit = milliseconds(60000);
    ProbeResult result = ProbeSite(Local(server.Port()), options);
    EXPECT_EQ(result.status, "200");
    EXPECT_EQ(result.bytes, static_cast<std::int64_t>(chunks * 64 * 1024 + 19));
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KiB of peak growth";
}

// A listener on [::1]:port whose accept queue is full, so that the kernel drops
// every further SYN without a word: an IPv6 path that silently eats packets.
class SilentIpv6Port {
  public:
    explicit SilentIpv6Port(int port) {
        listener_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        address.sin6_addr = in6addr_loopback;
        ok_ = listener_ >= 0 &&
              ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(listener_, 0) == 0;
        for (int i = 0; ok_ && i < 3; ++i) {
            int filler = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(filler);
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    ~SilentIpv6Port() {
        for (int fd : fillers_) {
            ::close(fd);
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }
    bool Ok() const { return ok_; }

  private:
    int listener_ = -1;
    bool ok_ = false;
    std::vector<int> fillers_;
};

TEST(ProbeSite, IPv6OnlyAndDualStackWithASilentIPv6Path) {
    std::unique_ptr<ScriptedServer> v6;
    try {
        v6 = std::make_unique<ScriptedServer>(
            Answer("HTTP/1.0 200 OK\r\n\r\n"),
            ScriptedServer::Options{.tls = {}, .tlsFromStart = false, .ipv6 = true});
    } catch (const std::exception&) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ProbeResult only6 = ProbeSite("http://[::1]:" + std::to_string(v6->Port()) + "/", Quick());
    EXPECT_EQ(only6.status, "200");
    EXPECT_EQ(only6.remoteIp, "::1");
    EXPECT_NE(v6->Transcript().find("Host: [::1]:"), std::string::npos);

    ScriptedServer v4(Answer("HTTP/1.0 200 OK\r\n\r\n"));
    const std::string port = std::to_string(v4.Port());
    SilentIpv6Port silent(v4.Port());
    if (!silent.Ok()) {
        GTEST_SKIP() << "port taken on ::1";
    }
    ProbeOptions options;
    options.fixedNames = {"dual.test:" + port + ":[::1],127.0.0.1"};
    ProbeResult dual = ProbeSite("http://dual.test:" + port + "/", options);
    EXPECT_EQ(dual.status, "200") << dual.reasonDetail;
    EXPECT_EQ(dual.remoteIp, "127.0.0.1");
    EXPECT_LT(dual.loadTime, 1000.0) << "a silent IPv6 path costs a fraction of a second";

    options = Quick();
    options.connectLimit = milliseconds(400);
    options.fixedNames = {"silent.test:" + port + ":[::1]"};
    ProbeResult none = ProbeSite("http://silent.test:" + port + "/", options);
    EXPECT_EQ(none.reason, ProbeReason::ConnectTimeout) << none.reasonDetail;
}

class TlsProbe : public ::testing::Test {
  protected:
    static std::vector<Step> Answer200() { return Answer("HTTP/1.0 200 OK\r\n\r\nsecure"); }
    static ScriptedServer::Options Tls(const test::TestCa& ca) {
        return {.tls = ca.ServerIdentity(), .tlsFromStart = true, .ipv6 = false};
    }
    static std::string Https(const std::string& host, int port) {
        return "https://" + host + ":" + std::to_string(port) + "/";
    }
    test::TempDir dir_;
    test::ScopedEnv certFile_{"SSL_CERT_FILE"};
};

TEST_F(TlsProbe, HttpsToALocallyTrustedServerVerifiesNameAndAddressAndReadsTheCertificate) {
    test::TestCa ca(dir_.Path());
    certFile_.Set(ca.CaFile().c_str());
    ScriptedServer server(Answer200(), Tls(ca));
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        ProbeResult result = ProbeSite(Https(host, server.Port()), Quick());
        EXPECT_EQ(result.status, "200") << result.reasonDetail;
        EXPECT_GT(result.phases.appconnectMs, result.phases.connectMs);
        ASSERT_TRUE(result.certificate.has_value());
        EXPECT_GE(result.certificate->daysLeft, 6); // 7 days from its making, less a moment
        EXPECT_LE(result.certificate->daysLeft, 7);
        EXPECT_NEAR(static_cast<double>(result.certificate->notAfter),
                    static_cast<double>(std::time(nullptr) + 7 * 86400), 120.0);
    }
    EXPECT_NE(server.Transcript().find("Host: localhost:"), std::string::npos);
}

TEST_F(TlsProbe, AnAuthorityInSslCertDirIsTrusted) {
    test::TestCa ca(dir_.Path());
    // A hashed folder as c_rehash makes it: <subject hash>.0
    FILE* pem = std::fopen(ca.CaFile().c_str(), "r");
    ASSERT_NE(pem, nullptr);
    X509* authority = PEM_read_X509(pem, nullptr, nullptr, nullptr);
    std::fclose(pem);
    ASSERT_NE(authority, nullptr);
    char hashName[16];
    std::snprintf(hashName, sizeof hashName, "%08lx.0", X509_subject_name_hash(authority));
    X509_free(authority);
    const std::string folder = dir_.File("hashed");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(ca.CaFile(), folder + "/" + hashName);

    test::ScopedEnv certDir("SSL_CERT_DIR");
    certDir.Set(folder);
    certFile_.Set(dir_.File("no-such-file.pem"));
    ScriptedServer server(Answer200(), Tls(ca));
    ProbeResult result = ProbeSite(Https("localhost", server.Port()), Quick());
    EXPECT_EQ(result.status, "200") << result.reasonDetail;
}

TEST_F(TlsProbe, CertificateFaultsAndPlainServersHaveTheirOwnReason) {
    test::TestCa wrongName(dir_.File(""), {"DNS:other.example"});
    std::string expiredFolder = dir_.File("expired");
    std::filesystem::create_directories(expiredFolder);
    test::TestCa expired(expiredFolder, {"IP:127.0.0.1"}, -2);
    ScriptedServer named(Answer200(), Tls(wrongName));
    ScriptedServer old(Answer200(), Tls(expired));
    ScriptedServer plain({Step::Send("HTTP/1.0 200 OK\r\n\r\n")});

    struct Case {
        const char* name;
        const char* trusted; // SSL_CERT_FILE, nullptr for the system's store
        int port;
        ProbeReason reason;
    } cases[] = {
        {"named for another host", wrongName.CaFile().c_str(), named.Port(), ProbeReason::CertName},
        {"expired", expired.CaFile().c_str(), old.Port(), ProbeReason::CertExpired},
        {"authority unknown to the system", nullptr, named.Port(), ProbeReason::CertUntrusted},
        {"plain server on an https address", nullptr, plain.Port(), ProbeReason::Tls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.trusted) {
            certFile_.Set(c.trusted);
        } else {
            certFile_.Unset();
        }
        ProbeResult result = ProbeSite(Https("127.0.0.1", c.port), Quick());
        EXPECT_EQ(result.loadTime, -99.0);
        EXPECT_EQ(result.reason, c.reason) << result.reasonDetail;
        EXPECT_EQ(result.status, "");
    }
}

} // namespace
} // namespace qova
