/*
 * Tests the webhook channel. It checks how the JSON body is built and escaped, posting in json or
 * text format, counting any 2xx answer as delivered, resending through NoticeFanOut at a later
 * poll of the same kind, the time limit against a receiver that never answers, and the rejection
 * of non-http addresses. Receiver is a loopback HTTP server with its own thread: it accepts one
 * client at a time, keeps each request under a mutex, and replies with the next queued status.
 * Tests read Requests() only after their sends have returned.
 */
#include "app/utf8_text.h"
#include "notify/webhook.h"

#include "notify/notice_fanout.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qova {
namespace {

using namespace std::chrono_literals;

// An HTTP receiver on 127.0.0.1 that answers each request with the next status
// of its list (0: never answers), and keeps every request it read whole.
class Receiver {
  public:
    // The bind address has port zero, so the system picks a free port, which getsockname then
    // reads back into port_.
    explicit Receiver(std::deque<int> statuses) : statuses_(std::move(statuses)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 8);
        thread_ = std::thread([this] { Serve(); });
    }
    // stop_ is set before the join because both Readable loops re-check it every 50 ms. This lets
    // the thread end even while it waits on a client that never sends anything.
    ~Receiver() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hook"; }
    // Returns a copy taken under the lock, since the server thread may still be appending.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }

  private:
    // Polls in 50 ms slices only so that stop_ is noticed. It returns true once the descriptor is
    // readable (end of stream counts) and false only when stopping, so there is no timeout of its
    // own.
    bool Readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        while (!stop_) {
            if (::poll(&p, 1, 50) > 0) {
                return true;
            }
        }
        return false;
    }
    // Reads each request until the headers and the announced body have arrived, or until read
    // reports end or error, and only then answers.
    void Serve() {
        while (Readable(fd_)) {
            int client = ::accept(fd_, nullptr, nullptr);
            std::string request;
            char buffer[4096];
            size_t headerEnd = std::string::npos;
            size_t wanted = 0;
            while (Readable(client)) {
                ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                request.append(buffer, static_cast<size_t>(n));
                // For example, if the blank line starts at index 100 and Content-Length is 50,
                // then wanted = 100 + 4 + 50 = 154 bytes. Without that header only the headers are
                // awaited. The header search is case-sensitive.
                if (headerEnd == std::string::npos &&
                    (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
                    size_t at = request.find("Content-Length: ");
                    wanted = headerEnd + 4 +
                             (at == std::string::npos ? 0 : std::stoul(request.substr(at + 16)));
                }
                if (headerEnd != std::string::npos && request.size() >= wanted) {
                    break;
                }
            }
            // Once the status list is used up, every further request gets 200.
            int status = 200;
            {
                std::lock_guard<std::mutex> hold(lock_);
                requests_.push_back(request);
                if (!statuses_.empty()) {
                    status = statuses_.front();
                    statuses_.pop_front();
                }
            }
            // A 0 status makes it wait until the client closes its side or the test stops the
            // receiver, and only then close.
            if (status == 0) {
                Readable(client); // silent until the client gives up or the test ends
            } else {
                // The fixed two-byte body and Connection: close give the client a complete answer
                // to read before the socket shuts.
                std::string answer = "HTTP/1.1 " + std::to_string(status) +
                                     " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                (void)!::write(client, answer.data(), answer.size());
            }
            ::close(client);
        }
    }

    std::deque<int> statuses_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// utcMs is the value the first test expects to see rendered in the JSON "time" field.
Notice Alert() {
    Notice notice;
    notice.kind = NoticeKind::Alert;
    notice.address = "http://site.test/";
    notice.subject = "Alert - http://site.test/";
    notice.text = "Site unreachable on 12/12/2026 at 14:05:09";
    notice.utcMs = 1'797'084'309'000;
    notice.reasonCode = "refused";
    return notice;
}

// Everything after the first blank line. It assumes the request holds complete headers.
std::string Body(const std::string& request) {
    return request.substr(request.find("\r\n\r\n") + 4);
}

TEST(Webhook, JsonCarriesEveryFieldEscaped) {
    Notice notice = Alert();
    EXPECT_EQ(WebhookJson(notice),
              "{\"kind\": \"alert\", \"address\": \"http://site.test/\", \"subject\": \"Alert - "
              "http://site.test/\", \"text\": \"Site unreachable on 12/12/2026 at 14:05:09\", "
              "\"time\": \"2026-12-12T14:05:09Z\", \"status\": \"\", \"reason_code\": "
              "\"refused\", \"load_ms\": null}");
    notice.kind = NoticeKind::Warning;
    notice.loadMs = 12500.5;
    notice.status = "200";
    EXPECT_NE(WebhookJson(notice).find("\"load_ms\": 12500.5}"), std::string::npos);

    const std::pair<std::string, std::string> strings[] = {
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\r\nnext\x01", "\"line\\r\\nnext\\u0001\""},
        {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""}, // UTF-8 passes through
        {"bad \xE9 byte", "\"bad \\ufffd byte\""},                    // Latin-1 is not UTF-8
        {"cut \xE2\x82", "\"cut \\ufffd\\ufffd\""},
        {"overlong \xC0\xAF", "\"overlong \\ufffd\\ufffd\""},
    };
    for (const auto& [text, json] : strings) {
        EXPECT_EQ(JsonString(text), json) << text;
    }
}

TEST(Webhook, PostsEitherFormatAndTakesA2xxAsDelivered) {
    Receiver receiver({200, 204});
    WebhookSettings settings{receiver.Url(), "json"};
    // The lambda returns settings by reference capture, so changing settings.format between sends
    // changes the format used by the second one.
    WebhookNotifier webhook([&] { return settings; });
    Notice notice = Alert();

    ChannelResult json = webhook.Send(notice);
    EXPECT_TRUE(json.delivered) << json.detail;

    settings.format = "text";
    // The subject carries CR LF and a fake header. The checks below expect both line-break
    // characters dropped, so "X-Injected" stays inside the Title line and never starts a header of
    // its own.
    notice.subject = "Alert - http://site.test/\r\nX-Injected: 1";
    ChannelResult text = webhook.Send(notice);
    EXPECT_TRUE(text.delivered) << text.detail;

    std::vector<std::string> requests = receiver.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].substr(0, 21), "POST /hook HTTP/1.1\r\n");
    EXPECT_NE(requests[0].find("Content-Type: application/json\r\n"), std::string::npos);
    // The JSON body must match that of an unmodified Alert(), since the subject was changed only
    // after this send.
    EXPECT_EQ(Body(requests[0]), WebhookJson(Alert()));

    EXPECT_NE(requests[1].find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(requests[1].find("\r\nTitle: Alert - http://site.test/X-Injected: 1\r\n"),
              std::string::npos);
    EXPECT_EQ(requests[1].find("\r\nX-Injected"), std::string::npos);
    EXPECT_EQ(Body(requests[1]), notice.text);
}

// The first POST gets 500, so the fan-out keeps the notice pending. A PollSeen whose kinds include
// the notice's kind sends it again, and that second POST gets 200. After that nothing is pending,
// and sending the same alert again posts nothing, so the receiver sees exactly two requests.
TEST(Webhook, AFailedPostIsSentAgainAtTheNextPollOfItsKind) {
    Receiver receiver({500, 200});
    WebhookNotifier webhook([&] { return WebhookSettings{receiver.Url(), "json"}; });
    NoticeFanOut fanOut;
    fanOut.Add(webhook);

    std::vector<ChannelResult> first = fanOut.Send(Alert());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].delivered);
    EXPECT_EQ(first[0].detail, "HTTP 500");
    // A good poll is not the alert's kind: nothing goes out.
    EXPECT_TRUE(fanOut.PollSeen(Alert().address, {NoticeKind::Recovery}).empty());

    std::vector<ChannelResult> again = fanOut.PollSeen(Alert().address, {NoticeKind::Alert});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].delivered);
    EXPECT_TRUE(fanOut.PollSeen(Alert().address, {NoticeKind::Alert}).empty());
    // The rules repeating the alert (the mail was refused) do not repeat the POST.
    EXPECT_TRUE(fanOut.Send(Alert()).empty());
    ASSERT_EQ(receiver.Requests().size(), 2u);
    EXPECT_EQ(Body(receiver.Requests()[1]), WebhookJson(Alert()));
}

// The receiver never answers. The test expects the send to take at least 1400 ms, a 100 ms margin
// under the 1500 ms limit, and to end well under 5 s.
TEST(Webhook, AReceiverThatNeverAnswersIsBoundedByTheLimit) {
    Receiver receiver({0});
    WebhookNotifier webhook(
        [&] {
            return WebhookSettings{receiver.Url(), "json"};
        },
        WebhookLimits{1000ms, 1500ms});
    const auto start = std::chrono::steady_clock::now();
    ChannelResult result = webhook.Send(Alert());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(result.delivered);
    EXPECT_GE(took, 1400ms);
    EXPECT_LT(took, 5s);
}

TEST(Webhook, OnlyAnHttpAddressIsPosted) {
    WebhookNotifier off([] { return WebhookSettings{}; });
    EXPECT_FALSE(off.Configured());
    WebhookNotifier file([] { return WebhookSettings{"file:///etc/passwd", "json"}; });
    ChannelResult result = file.Send(Alert());
    EXPECT_FALSE(result.delivered);
    EXPECT_EQ(result.detail, "not an http:// or https:// address");
}

} // namespace
} // namespace qova
