#include "engine/probe_report_json.h"

#include "engine/probe_text.h"

#include <cstdio>
#include <ctime>

namespace qova {
namespace {

// The length of the valid UTF-8 sequence at `text[i]`, 0 when there is none,
// and its code point.
size_t Utf8At(std::string_view text, size_t i, unsigned& codePoint) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    size_t length = lead < 0x80                   ? 1
                    : lead >= 0xC2 && lead < 0xE0 ? 2
                    : lead >= 0xE0 && lead < 0xF0 ? 3
                    : lead >= 0xF0 && lead < 0xF5 ? 4
                                                  : 0;
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool IsControl(unsigned codePoint) {
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

std::string IsoDate(std::int64_t unixSeconds, const char* format) {
    std::time_t when = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

} // namespace

std::string TerminalText(std::string_view text) {
    std::string safe;
    for (size_t i = 0; i < text.size();) {
        unsigned codePoint = 0;
        size_t length = Utf8At(text, i, codePoint);
        if (length == 0 || IsControl(codePoint)) {
            safe += '?';
            i += length == 0 ? 1 : length;
        } else {
            safe.append(text.substr(i, length));
            i += length;
        }
    }
    return safe;
}

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (size_t i = 0; i < text.size();) {
        unsigned codePoint = 0;
        size_t length = Utf8At(text, i, codePoint);
        if (length == 0) {
            json += "\\ufffd";
            ++i;
            continue;
        }
        if (codePoint == '"' || codePoint == '\\') {
            json += '\\';
            json += static_cast<char>(codePoint);
        } else if (IsControl(codePoint)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", codePoint);
            json += escape;
        } else {
            json.append(text.substr(i, length));
        }
        i += length;
    }
    return json + "\"";
}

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
