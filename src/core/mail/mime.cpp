#include "mail/mime.h"

#include "app/text.h"
#include "mail/smtp_auth.h"

#include <algorithm>
#include <cstring>

namespace qova {
namespace {

// SMTP carries at most 998 bytes between line ends (RFC 5321 4.5.3.1.6).
constexpr size_t kMaxLine = 998;
// Base64 of 45 bytes is 60 characters: with "=?UTF-8?B?" and "?=" a word
// stays within RFC 2047's 75.
constexpr size_t kWordBytes = 45;
// Quoted-printable lines are at most 76 characters, the soft break's "=" included.
constexpr size_t kQpLine = 76;
// A subject longer than this is folded as encoded words.
constexpr size_t kMaxPlainSubject = 900;

std::string WithoutControls(std::string_view text) {
    std::string clean;
    for (char c : text) {
        if (!IsControlCharacter(c)) {
            clean += c;
        }
    }
    return clean;
}

bool IsAtomCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Calls `each` with every line of `text`, its end (CR LF, LF or a lone CR) removed.
template <typename F> void ForEachLine(std::string_view text, F each) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            each(text.substr(start, i - start), true);
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        each(text.substr(start), false);
    }
}

} // namespace

bool HasEightBit(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string EncodedWords(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        size_t take = std::min(kWordBytes, text.size());
        while (take < text.size() && take > 1 && IsContinuationByte(text[take])) {
            --take; // whole characters only: a reader decodes each word alone
        }
        if (!out.empty()) {
            out += "\r\n ";
        }
        out += "=?UTF-8?B?";
        out += Base64(text.substr(0, take));
        out += "?=";
        text.remove_prefix(take);
    }
    return out;
}

std::string DisplayName(std::string_view name) {
    std::string clean = WithoutControls(name);
    size_t first = clean.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    clean = clean.substr(first, clean.find_last_not_of(' ') - first + 1);
    if (HasEightBit(clean)) {
        return EncodedWords(clean);
    }
    bool plain = clean.find("=?") == std::string::npos &&
                 std::all_of(clean.begin(), clean.end(),
                             [](char c) { return c == ' ' || IsAtomCharacter(c); });
    if (plain) {
        return clean;
    }
    std::string quoted = "\"";
    for (char c : clean) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string SubjectValue(std::string_view subject) {
    std::string clean = WithoutControls(subject);
    if (HasEightBit(clean) || clean.find("=?") != std::string::npos ||
        clean.size() > kMaxPlainSubject) {
        return EncodedWords(clean);
    }
    return clean;
}

BodyEncoding ChooseBodyEncoding(std::string_view body, bool eightBitMime) {
    bool longLine = false;
    ForEachLine(body, [&](std::string_view line, bool) {
        // A leading dot is doubled on the wire.
        size_t onWire = line.size() + (!line.empty() && line.front() == '.' ? 1 : 0);
        longLine = longLine || onWire > kMaxLine;
    });
    if (longLine) {
        return BodyEncoding::QuotedPrintable;
    }
    if (!HasEightBit(body)) {
        return BodyEncoding::SevenBit;
    }
    return eightBitMime ? BodyEncoding::EightBit : BodyEncoding::QuotedPrintable;
}

const char* TransferEncodingName(BodyEncoding encoding) {
    switch (encoding) {
    case BodyEncoding::SevenBit:
        return "7bit";
    case BodyEncoding::EightBit:
        return "8bit";
    case BodyEncoding::QuotedPrintable:
        return "quoted-printable";
    }
    return "7bit";
}

std::string QuotedPrintable(std::string_view body) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(body.size() + body.size() / 8 + 8);
    ForEachLine(body, [&](std::string_view line, bool ended) {
        size_t column = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            auto byte = static_cast<unsigned char>(line[i]);
            bool last = i + 1 == line.size();
            std::string token;
            // Blanks at a line's end are encoded: mail systems strip them.
            if ((byte >= 33 && byte <= 126 && byte != '=') ||
                ((byte == ' ' || byte == '\t') && !last)) {
                token = static_cast<char>(byte);
            } else {
                token = {'=', kHex[byte >> 4], kHex[byte & 15]};
            }
            // Room is kept for the soft break's "=", unless this is the line's end.
            size_t room = last ? kQpLine : kQpLine - 1;
            if (column + token.size() > room) {
                out += "=\r\n";
                column = 0;
            }
            out += token;
            column += token.size();
        }
        if (ended) {
            out += "\r\n";
        }
    });
    return out;
}

} // namespace qova
