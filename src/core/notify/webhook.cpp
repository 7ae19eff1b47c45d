/*
 * Delivers notices by HTTP POST through libcurl. On each call, Send reads the current settings and
 * refuses any address that is not http or https. It then builds the body and headers for the
 * chosen format, runs one easy transfer with the connect and total limits and a cancel hook, and
 * turns the outcome into a ChannelResult. The handle and the header list are owned by unique_ptrs
 * with CurlFree, so every return path frees them.
 */
#include "notify/webhook.h"

#include "app/alerting_settings.h"
#include "app/utf8_text.h"
#include "mail/mail_text.h"
#include "net/deadline.h"
#include "net/http_library.h"
#include "stats/format_number.h"

#include <cstdlib>
#include <curl/curl.h>
#include <memory>

namespace qova {
namespace {

// The answer body is thrown away; returning the full byte count tells libcurl all of it was taken,
// since a smaller count would abort the transfer.
size_t DiscardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

// A nonzero return makes libcurl abort the transfer; with no cancel signal it never aborts.
int OnProgress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* signal = static_cast<const net::CancelSignal*>(cancel);
    return signal && signal->Raised() ? 1 : 0;
}

struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

std::string WebhookJson(const Notice& notice) {
    // A negative loadMs means no answer, so for example -1 becomes "load_ms": null.
    std::string load = notice.loadMs >= 0 ? FormatNumber(notice.loadMs) : "null";
    return "{\"kind\": " + JsonString(NoticeKindName(notice.kind)) +
           ", \"address\": " + JsonString(notice.address) +
           ", \"subject\": " + JsonString(notice.subject) +
           ", \"text\": " + JsonString(notice.text) +
           ", \"time\": " + JsonString(IsoUtcTime(notice.utcMs)) +
           ", \"status\": " + JsonString(notice.status) +
           ", \"reason_code\": " + JsonString(notice.reasonCode) + ", \"load_ms\": " + load + "}";
}

WebhookNotifier::WebhookNotifier(std::function<WebhookSettings()> settings, WebhookLimits limits,
                                 const net::CancelSignal* cancel)
    : settings_(std::move(settings)), limits_(limits), cancel_(cancel) {}

bool WebhookNotifier::Configured() const {
    // The settings are fetched on every call, so an edited URL takes effect without rebuilding the
    // notifier.
    return !settings_().url.empty();
}

ChannelResult WebhookNotifier::Send(const Notice& notice) {
    ChannelResult result{notice.kind, Channel(), false, {}};
    const WebhookSettings settings = settings_();
    if (!IsHttpUrl(settings.url)) {
        result.detail = "not an http:// or https:// address";
        return result;
    }
    net::EnsureHttpLibrary();
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        result.detail = "could not start a transfer";
        return result;
    }
    // Any format other than exactly "text" gets the JSON body.
    const bool text = settings.format == "text";
    const std::string body = text ? notice.text : WebhookJson(notice);
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, text ? "Content-Type: text/plain; charset=utf-8"
                                              : "Content-Type: application/json");
    if (text) {
        // The subject came from the address: it must not end the header early.
        headers =
            curl_slist_append(headers, ("Title: " + CleanHeaderValue(notice.subject)).c_str());
    }
    // An empty "Expect:" removes the 100-continue header libcurl may add to a POST, so the body
    // goes out without waiting for the server's go-ahead.
    headers = curl_slist_append(headers, "Expect:");
    std::unique_ptr<curl_slist, CurlFree> headerList(headers);

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, settings.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // No signals for timeouts: Send can run on a worker thread, where libcurl's signal-based
    // timeouts are not usable.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS; body stays alive until perform returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "QOVA");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, DiscardBody);
    // Progress callbacks, and with them cancellation, only run when NOPROGRESS is 0.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    // libcurl takes a plain void*; OnProgress only reads through it.
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<net::CancelSignal*>(cancel_));
    // Debian's libcurl has its own CA path; honour the usual overrides.
    if (const char* file = std::getenv("SSL_CERT_FILE")) {
        curl_easy_setopt(h, CURLOPT_CAINFO, file);
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR")) {
        curl_easy_setopt(h, CURLOPT_CAPATH, dir);
    }

    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        // Timeouts, name lookup failures and cancellation all end here, undelivered, with
        // libcurl's message.
        result.detail = curl_easy_strerror(code);
        return result;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // For example, 204 is delivered as "HTTP 204", while 302 is not, because redirections are not
    // followed; 500 gives "HTTP 500".
    result.delivered = status >= 200 && status <= 299;
    result.detail = "HTTP " + std::to_string(status);
    return result;
}

} // namespace qova
