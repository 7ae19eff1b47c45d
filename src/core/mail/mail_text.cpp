/*
 * Builds the text of one plain-text mail as it goes after DATA. MessageText writes each header
 * from the message's fields through CleanHeaderValue, MailboxText and ToHeader, which splits and
 * parses the recipient list. It drops NUL bytes from the body before the transfer encoding is
 * chosen, then DataBody gives the body CR LF line ends and doubled leading dots, and the
 * terminator follows. DateHeader and NewMessageId produce the Date and Message-Id values a caller
 * puts into the message first.
 */
#include "mail/mail_text.h"

#include "app/text.h"
#include "mail/address_list.h"
#include "mail/mime.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace qova {
namespace {

// Trims spaces only; tabs stay.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::string CleanHeaderValue(std::string_view value) {
    std::string clean;
    clean.reserve(value.size());
    for (char c : value) {
        if (!IsControlCharacter(c)) {
            clean += c;
        }
    }
    return clean;
}

std::string EnvelopeAddress(std::string_view address) {
    std::string clean = CleanHeaderValue(address);
    std::string_view inner = clean;
    // Only the first '<' and the first '>' after it count; with no closing '>' the whole text is
    // kept and its brackets are removed below. "Ann <ann@x>" gives "ann@x".
    size_t open = inner.find('<');
    if (open != std::string_view::npos) {
        size_t close = inner.find('>', open + 1);
        if (close != std::string_view::npos) {
            inner = inner.substr(open + 1, close - open - 1);
        }
    }
    std::string bare;
    for (char c : Trim(inner)) {
        if (c != '<' && c != '>') {
            bare += c;
        }
    }
    return bare;
}

std::string DataBody(std::string_view body) {
    std::string out;
    // The extra sixteenth leaves room for added CRs and doubled dots.
    out.reserve(body.size() + body.size() / 16 + 4);
    bool lineStart = true;
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '\r' || c == '\n') {
            // CR LF counts as one line end and a lone CR or LF as one each: "a\n.b" becomes
            // "a\r\n..b\r\n".
            if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
                ++i;
            }
            out += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.') {
            out += '.';
        }
        out += c;
        lineStart = false;
    }
    // An unended last line gets its CR LF; an empty body stays empty.
    if (!lineStart) {
        out += "\r\n";
    }
    return out;
}

std::string DateHeader(std::time_t when) {
    // The modulo keeps each index inside its table.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    localtime_r(&when, &local);
    // tm_gmtoff is in seconds east of UTC: -14400 becomes -240 minutes and prints as "-0400".
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[local.tm_wday % 7], local.tm_mday, kMonths[local.tm_mon % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign,
                  offset / 60, offset % 60);
    return text;
}

std::string NewMessageId(std::time_t when, std::string_view localHost) {
    // The atomic counter makes ids from one process differ even within the same second and across
    // threads; the time and process id tell processes apart.
    static std::atomic<unsigned long> counter{0};
    // Appended piece by piece: GCC 12 misreads a literal + string as an overlap (-Wrestrict).
    std::string id(1, '<');
    id += std::to_string(static_cast<long long>(when));
    id += '.';
    id += std::to_string(static_cast<long>(getpid()));
    id += '.';
    id += std::to_string(++counter);
    id += '@';
    id += localHost;
    id += '>';
    return id;
}

namespace {

std::string WithoutNul(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\0') {
            out += c;
        }
    }
    return out;
}

std::string MailboxText(const Mailbox& box) {
    // With no display name the mailbox is just "<address>".
    std::string name = DisplayName(box.name);
    std::string address(1, '<');
    address += EnvelopeAddress(box.address);
    address += '>';
    return name.empty() ? address : name + " " + address;
}

// "To: " and every recipient, folded before a line grows past 78 characters.
std::string ToHeader(const std::string& recipients) {
    std::string header = "To: ";
    size_t lineStart = 0;
    bool first = true;
    std::vector<std::string> items = SplitAddressList(recipients);
    // An address holding a control character is never asked for, so never shown.
    std::erase_if(items, [](const std::string& item) { return HasControlCharacter(item); });
    // An empty list still gives one empty item, so the header reads "To: <>".
    if (items.empty()) {
        items.emplace_back();
    }
    for (const std::string& item : items) {
        std::string box = MailboxText(ParseMailbox(item));
        if (!first) {
            header += ",";
            // Folds when the current line, a space and the next mailbox would pass 78 characters:
            // a line at 70 plus a 10-character mailbox gives 81, so CR LF starts a new line and
            // the following space makes it a continuation.
            if (header.size() - lineStart + 1 + box.size() > 78) {
                header += "\r\n";
                lineStart = header.size();
            }
            header += " ";
        }
        header += box;
        first = false;
    }
    return header + "\r\n";
}

} // namespace

std::string MessageText(const MailMessage& m) {
    // NUL bytes are removed first so the encoding is chosen on exactly the bytes that are sent.
    const std::string body = WithoutNul(m.body);
    const BodyEncoding encoding = ChooseBodyEncoding(body, m.eightBitMime);
    std::string text;
    text.reserve(512 + m.subject.size() + m.body.size() * 17 / 16);
    text += "Date: " + CleanHeaderValue(m.date) + "\r\n";
    text += "Message-Id: " + CleanHeaderValue(m.messageId) + "\r\n";
    text += "From: " + MailboxText({m.senderName, m.returnAddress}) + "\r\n";
    text += ToHeader(m.recipient);
    text += "Subject: " + SubjectValue(m.subject) + "\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=UTF-8\r\n";
    text += std::string("Content-Transfer-Encoding: ") + TransferEncodingName(encoding) + "\r\n";
    text += "\r\n";
    // Quoted-printable output also goes through DataBody, which doubles its leading dots and ends
    // its last line.
    text += DataBody(encoding == BodyEncoding::QuotedPrintable ? QuotedPrintable(body) : body);
    // DataBody has already ended the last line, so the terminator stands on a line of its own.
    text += ".\r\n";
    return text;
}

} // namespace qova
