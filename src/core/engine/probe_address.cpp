#include "engine/probe_address.h"

#include "app/mask_password.h"
#include "app/text.h"
#include "net/http_library.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <curl/curl.h>
#include <idn2.h>
#include <memory>

namespace qova {
namespace {

// The decimal number at the start of `text`; 0 when it does not start with a
// digit, -1 when it is too large to be a port.
int LeadingPort(const std::string& text) {
    long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        value = value * 10 + (c - '0');
        if (value > 65535) {
            return -1;
        }
    }
    return static_cast<int>(value);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecoded(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            plain += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// Bytes that may stand in a request target as they are (RFC 3986 unreserved,
// sub-delims, ":", "@", "/", "?"); a "%" only when it starts an escape.
bool AllowedInTarget(const std::string& text, size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c)) {
        return true;
    }
    if (c == '%') {
        return i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0;
    }
    static const std::string kKept = "-._~!$&'()*+,;=:@/?";
    return kKept.find(static_cast<char>(c)) != std::string::npos;
}

std::string PercentEncoded(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string encoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (AllowedInTarget(text, i)) {
            encoded += text[i];
        } else {
            unsigned char c = static_cast<unsigned char>(text[i]);
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

// Where the authority (credentials, host, port) of an address without its
// scheme ends: at the first "/", "?" or "#".
size_t AuthorityEnd(const std::string& rest) {
    size_t end = rest.find_first_of("/?#");
    return end == std::string::npos ? rest.size() : end;
}

// The host as it goes on the wire: an international name in its ASCII
// (punycode) form. Converted here from UTF-8 rather than by the library, which
// reads names in the locale's encoding and so fails under the C locale.
std::optional<std::string> WireHost(const std::string& host) {
    const bool ascii = std::all_of(host.begin(), host.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        return host;
    }
    for (int flags : {IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, IDN2_NFC_INPUT | IDN2_TRANSITIONAL}) {
        char* converted = nullptr;
        if (idn2_lookup_u8(reinterpret_cast<const uint8_t*>(host.c_str()),
                           reinterpret_cast<uint8_t**>(&converted), flags) == IDN2_OK) {
            std::string wire = converted;
            idn2_free(converted);
            return wire;
        }
    }
    return std::nullopt;
}

} // namespace

std::string WithoutScheme(const std::string& address) {
    if (StartsWithNoCase(address, "http://")) {
        return address.substr(7);
    }
    if (StartsWithNoCase(address, "https://")) {
        return address.substr(8);
    }
    return address;
}

ProbeTarget SplitAddress(const std::string& address) {
    ProbeTarget target;
    if (HasControlCharacter(address)) {
        return target;
    }
    target.tls = StartsWithNoCase(address, "https://");
    const std::string rest = WithoutScheme(address);
    target.port = target.tls ? 443 : 80;

    const size_t authorityEnd = AuthorityEnd(rest);
    std::string hostPart = rest.substr(0, authorityEnd);
    if (authorityEnd < rest.size()) {
        size_t from = rest[authorityEnd] == '/' ? authorityEnd + 1 : authorityEnd;
        target.path = rest.substr(from);
        // The fragment belongs to the reader of a page, never to the server.
        size_t hash = target.path.find('#');
        if (hash != std::string::npos) {
            target.path.erase(hash);
        }
    }

    size_t at = hostPart.rfind('@');
    if (at != std::string::npos) {
        std::string userInfo = hostPart.substr(0, at);
        hostPart.erase(0, at + 1);
        size_t colon = userInfo.find(':');
        target.user = PercentDecoded(userInfo.substr(0, colon));
        if (colon != std::string::npos) {
            target.password = PercentDecoded(userInfo.substr(colon + 1));
        }
        target.hasCredentials = true;
    }

    std::string portText;
    bool hasPort = false;
    if (!hostPart.empty() && hostPart.front() == '[') {
        size_t close = hostPart.find(']');
        if (close == std::string::npos) {
            return target;
        }
        target.host = hostPart.substr(1, close - 1);
        if (target.host.find(':') == std::string::npos) {
            return target; // brackets hold an IPv6 literal and nothing else
        }
        if (close + 1 < hostPart.size()) {
            if (hostPart[close + 1] != ':') {
                return target;
            }
            portText = hostPart.substr(close + 2);
            hasPort = true;
        }
    } else {
        size_t colon = hostPart.find(':');
        if (colon != std::string::npos && colon > 0) {
            target.host = hostPart.substr(0, colon);
            portText = hostPart.substr(colon + 1);
            hasPort = true;
        } else {
            target.host = hostPart;
        }
    }
    if (hasPort) {
        target.port = LeadingPort(portText);
    }
    target.valid = !target.host.empty() && target.port > 0;
    return target;
}

std::optional<std::string> ProbeUrl(const ProbeTarget& target) {
    if (!target.valid || target.host.find_first_of(" \"<>\\^`{|}%@/?#[]") != std::string::npos) {
        return std::nullopt;
    }
    const bool literal6 = target.host.find(':') != std::string::npos;
    const std::optional<std::string> host = WireHost(target.host);
    if (!host) {
        return std::nullopt;
    }
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + string.
    std::string url = target.tls ? "https://" : "http://";
    url += literal6 ? "[" : "";
    url += *host;
    url += literal6 ? "]:" : ":";
    url += std::to_string(target.port);
    url += '/';
    url += PercentEncoded(target.path);

    // The library's own parser has the last word on the host (IPv6 literals,
    // names), so that what it would refuse at transfer time is refused here.
    net::EnsureHttpLibrary();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    return url;
}

std::string ShownAddress(const std::string& address) {
    return MaskPassword(address);
}

} // namespace qova
