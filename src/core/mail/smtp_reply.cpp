/*
 * Parses SMTP replies out of raw received text. WholeReplyLength finds where the first complete
 * multi-line reply ends in a buffer, and ReplyCode reads the three digits it starts with.
 * ReplyLine flattens a reply for display, and ParseEhloOffer picks out of an EHLO reply the
 * extensions the client uses. All line splitting goes through ForEachLine, which cuts at LF and
 * strips one trailing CR, so both kinds of line end are accepted.
 */
#include "mail/smtp_reply.h"

#include <cctype>
#include <string>

namespace qova {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Cast through unsigned char, since toupper on a negative char value is undefined.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Calls `each` with every line of `reply`, line end removed.
template <typename F> void ForEachLine(std::string_view reply, F each) {
    // A text ending in LF yields no empty last line, because the loop stops once the rest is
    // empty.
    while (!reply.empty()) {
        size_t end = reply.find('\n');
        std::string_view line = reply.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        each(line);
        if (end == std::string_view::npos) {
            break;
        }
        reply.remove_prefix(end + 1);
    }
}

} // namespace

size_t WholeReplyLength(std::string_view received) {
    size_t start = 0;
    while (true) {
        size_t end = received.find('\n', start);
        if (end == std::string_view::npos) {
            return 0;
        }
        std::string_view line = received.substr(start, end - start);
        // Only "NNN-" continues a reply; anything else, even a malformed line,
        // ends it, so a confused server cannot keep the client reading.
        bool continues = line.size() >= 4 && line[3] == '-';
        start = end + 1;
        if (!continues) {
            // Returns the length through the last line's LF, e.g. "250-a\r\n250 b\r\n" gives 7 + 7
            // = 14.
            return start;
        }
    }
}

int ReplyCode(std::string_view reply) {
    // Anything but three leading digits gives 0, which matches no expected code.
    if (reply.size() < 3 || !IsDigit(reply[0]) || !IsDigit(reply[1]) || !IsDigit(reply[2])) {
        return 0;
    }
    return (reply[0] - '0') * 100 + (reply[1] - '0') * 10 + (reply[2] - '0');
}

std::string ReplyLine(std::string_view reply) {
    std::string line;
    ForEachLine(reply, [&](std::string_view part) {
        // Empty lines are dropped, so they add no extra blanks.
        if (part.empty()) {
            return;
        }
        if (!line.empty()) {
            line += ' ';
        }
        for (size_t i = 0; i < part.size(); ++i) {
            auto c = static_cast<unsigned char>(part[i]);
            auto next = i + 1 < part.size() ? static_cast<unsigned char>(part[i + 1]) : 0;
            // The C1 controls U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F; the
            // pair becomes a single "?".
            if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
                line += '?';
                ++i;
            } else {
                line += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
            }
        }
    });
    return line;
}

EhloOffer ParseEhloOffer(std::string_view reply) {
    EhloOffer offer;
    ForEachLine(reply, [&](std::string_view line) {
        if (line.size() < 4) {
            return;
        }
        // Skips the code and its separator and upper-cases the rest, e.g. "250-auth plain login"
        // gives "AUTH PLAIN LOGIN ". The added trailing blank makes each keyword match only as a
        // whole word, so "STARTTLSX" is not taken for STARTTLS.
        std::string words = Upper(line.substr(4)) + " ";
        if (words.rfind("STARTTLS ", 0) == 0) {
            offer.startTls = true;
        }
        if (words.rfind("8BITMIME ", 0) == 0) {
            offer.eightBitMime = true;
        }
        // "AUTH PLAIN LOGIN", or the older "AUTH=PLAIN LOGIN" some servers still send.
        if (words.rfind("AUTH ", 0) == 0 || words.rfind("AUTH=", 0) == 0) {
            // A blank on both sides lets " PLAIN " match as the first mechanism or the last. The
            // flags are or-ed, so several AUTH lines add up.
            std::string mechanisms(1, ' ');
            mechanisms += words.substr(5);
            offer.authPlain = offer.authPlain || mechanisms.find(" PLAIN ") != std::string::npos;
            offer.authLogin = offer.authLogin || mechanisms.find(" LOGIN ") != std::string::npos;
        }
    });
    return offer;
}

} // namespace qova
