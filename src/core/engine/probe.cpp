/*
 * Runs one probe on a curl multi handle of its own. ProbeSite first makes sure the ProbeTransfer
 * is ready and the cancel signal is still low, then attaches the transfer's easy handle. It then
 * loops: perform, read a finished message, check cancel, and wait on the library's sockets plus
 * the cancel descriptor. The ProbeTransfer turns the final code or the cancellation into the
 * ProbeResult.
 */
#include "engine/probe.h"

#include "engine/probe_transfer.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>

namespace qova {
namespace {

using std::chrono::milliseconds;

// How long one wait of the loop lasts at most; the library's own timers
// usually end it much sooner.
constexpr int kLongestWaitMs = 1000;

// Deleter for the unique_ptr in ProbeSite, so the multi handle is cleaned up on every return path.
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

} // namespace

ProbeOptions ProbeOptions::ForSlowThreshold(int slowThresholdMs, int timeLimitSeconds) {
    ProbeOptions options;
    // Example: a slow threshold of 8000 ms and a limit of 60 s give wanted 18000 and limit 60000,
    // so 60000 ms; a negative threshold counts as 0, and the limit is held to 1..3600 s.
    long long wanted = static_cast<long long>(std::max(slowThresholdMs, 0)) + 10000;
    long long limit = static_cast<long long>(std::clamp(timeLimitSeconds, 1, 3600)) * 1000;
    options.totalLimit = milliseconds(std::max(wanted, limit));
    return options;
}

std::string TakeStatusCode(std::string_view answer) {
    size_t space = answer.find(' ');
    if (space == std::string_view::npos || space == 0) {
        return {};
    }
    size_t from = space + 1;
    // npos is the largest size_t, so min picks whichever of space or line feed comes first; with
    // neither, the result is empty. Example: "HTTP/1.1 200 OK" gives "200", and "HTTP/1.1 204\r\n"
    // ends at the line feed, where the trim drops the \r.
    size_t end = std::min(answer.find(' ', from), answer.find('\n', from));
    if (end == std::string_view::npos) {
        return {};
    }
    std::string_view code = answer.substr(from, end - from);
    const char* blanks = " \t\r\n";
    size_t first = code.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    size_t last = code.find_last_not_of(blanks);
    return std::string(code.substr(first, last - first + 1));
}

ProbeResult ProbeSite(const std::string& address, const ProbeOptions& options) {
    ProbeTransfer transfer(address, options);
    if (!transfer.Ready()) {
        return transfer.Finish(CURLE_URL_MALFORMAT);
    }
    // A signal raised before the start ends the probe before any multi handle exists.
    if (options.cancel && options.cancel->Raised()) {
        return transfer.Cancel();
    }
    std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    CURL* easy = static_cast<CURL*>(transfer.Handle());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
        return transfer.Finish(CURLE_OUT_OF_MEMORY);
    }

    // The cancel signal's descriptor is one more thing the loop waits on, so
    // Exit and Ctrl-C end a waiting probe at once.
    curl_waitfd cancelWait{};
    unsigned extra = 0;
    if (options.cancel) {
        cancelWait.fd = options.cancel->Fd();
        cancelWait.events = CURL_WAIT_POLLIN;
        extra = 1;
    }
    int running = 1;
    int code = CURLE_OK;
    bool cancelled = false;
    for (;;) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        int queued = 0;
        // A finished transfer is taken before the cancel check, so a probe that has completed is
        // not reported as cancelled.
        if (CURLMsg* message = curl_multi_info_read(multi.get(), &queued);
            message && message->msg == CURLMSG_DONE) {
            code = message->data.result;
            break;
        }
        if (options.cancel && options.cancel->Raised()) {
            cancelled = true;
            break;
        }
        cancelWait.revents = 0;
        if (curl_multi_poll(multi.get(), extra ? &cancelWait : nullptr, extra, kLongestWaitMs,
                            nullptr) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    // The result is built while the easy handle is still attached; it is detached afterwards,
    // before the unique_ptr cleans up the multi handle on return.
    ProbeResult result = cancelled ? transfer.Cancel() : transfer.Finish(code);
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

double ProbeSite(const std::string& address, std::string& status, const ProbeOptions& options) {
    ProbeResult result = ProbeSite(address, options);
    status = result.status;
    return result.loadTime;
}

} // namespace qova
