/*
 * Builds the one-line JSON object of one probe, with its keys in a fixed order, millisecond
 * numbers written by MsText so trailing zeros are dropped, and each text passed through
 * JsonString.
 */
#include "engine/probe_report_json.h"

#include "app/utf8_text.h"
#include "engine/probe_text.h"

#include <cstdio>
#include <ctime>

namespace qova {
namespace {

// Formats Unix seconds as UTC through gmtime_r; with the format used below the text is 20
// characters, inside the 32-byte buffer.
std::string IsoDate(std::int64_t unixSeconds, const char* format) {
    std::time_t when = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

} // namespace

std::string ProbeJson(const std::string& shownAddress, Verdict verdict, const ProbeResult& result) {
    const ProbePhases& p = result.phases;
    std::string json = "{";
    json += "\"address\":" + JsonString(shownAddress);
    json += ",\"verdict\":" + JsonString(VerdictName(verdict));
    json += ",\"status\":" + JsonString(result.status);
    json += ",\"load_time_ms\":" + MsText(result.loadTime);
    json += ",\"reason_code\":" + JsonString(ReasonCode(result.reason));
    json += ",\"reason\":" + JsonString(ReasonText(result.reason));
    json += ",\"phases\":{\"namelookup_ms\":" + MsText(p.namelookupMs) +
            ",\"connect_ms\":" + MsText(p.connectMs) +
            ",\"appconnect_ms\":" + MsText(p.appconnectMs) +
            ",\"starttransfer_ms\":" + MsText(p.starttransferMs) +
            ",\"total_ms\":" + MsText(p.totalMs) + "}";
    json += ",\"remote_ip\":" + JsonString(result.remoteIp);
    json += ",\"http_version\":" + JsonString(result.httpVersion);
    json += ",\"bytes\":" + std::to_string(result.bytes);
    // The certificate object appears only when the result holds one; otherwise the key is still
    // written, with null, so every object has the same keys.
    if (result.certificate) {
        json += ",\"certificate\":{\"not_after\":" +
                JsonString(IsoDate(result.certificate->notAfter, "%Y-%m-%dT%H:%M:%SZ")) +
                ",\"days_left\":" + std::to_string(result.certificate->daysLeft) + "}";
    } else {
        json += ",\"certificate\":null";
    }
    return json + "}";
}

} // namespace qova
