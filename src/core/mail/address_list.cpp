/*
 * Splits a typed address field into items and each item into a display name and an address.
 * SplitAddressList walks the text once, tracking whether it is inside double quotes or angle
 * brackets so that separators there do not split. ParseMailbox then takes one such item and picks
 * the last bracketed part outside quotes as the address. Trim and Unquote are shared by both.
 */
#include "mail/address_list.h"

namespace qova {
namespace {

// Only spaces and tabs count as blanks; an all-blank text gives an empty view, and once a
// non-blank exists find_last_not_of cannot fail.
std::string_view Trim(std::string_view text) {
    const char* blanks = " \t";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text of a quoted string without its quotes and escapes.
std::string Unquote(std::string_view text) {
    // Text not wrapped in quotes, including a lone quote character, comes back unchanged.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return std::string(text);
    }
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        // A backslash makes the next character literal, so "\"a\\\"b\"" gives a"b; the i + 2 bound
        // keeps a backslash just before the closing quote as a plain character.
        if (text[i] == '\\' && i + 2 < text.size()) {
            ++i;
        }
        out += text[i];
    }
    return out;
}

} // namespace

std::vector<std::string> SplitAddressList(std::string_view list) {
    std::vector<std::string> items;
    std::string current;
    bool quoted = false;
    bool bracketed = false;
    auto flush = [&] {
        std::string_view item = Trim(current);
        if (!item.empty()) {
            items.emplace_back(item);
        }
        current.clear();
    };
    for (size_t i = 0; i < list.size(); ++i) {
        char c = list[i];
        // The backslash and the character after it are copied together so an escaped quote does
        // not end the quoted part; the escape stays in the item for Unquote.
        if (quoted && c == '\\' && i + 1 < list.size()) {
            current += c;
            current += list[++i];
            continue;
        }
        if (c == '"' && !bracketed) {
            quoted = !quoted;
        } else if (!quoted && c == '<') {
            bracketed = true;
        } else if (!quoted && c == '>') {
            bracketed = false;
        } else if (!quoted && !bracketed && (c == ',' || c == ';')) {
            flush();
            continue;
        }
        current += c;
    }
    // Flushes the last item; blank items such as the middle of "a,,b" are dropped.
    flush();
    return items;
}

Mailbox ParseMailbox(std::string_view item) {
    item = Trim(item);
    Mailbox box;
    // The last "<...>" outside quotes holds the address.
    bool quoted = false;
    size_t open = std::string_view::npos;
    for (size_t i = 0; i < item.size(); ++i) {
        if (item[i] == '\\' && quoted) {
            ++i;
        } else if (item[i] == '"') {
            quoted = !quoted;
        } else if (item[i] == '<' && !quoted) {
            open = i;
        }
    }
    // With no '<' outside quotes, or no '>' after it, the whole trimmed item is the address and
    // the name stays empty.
    size_t close = open == std::string_view::npos ? open : item.find('>', open + 1);
    if (close == std::string_view::npos) {
        box.address = std::string(item);
        return box;
    }
    box.address = std::string(Trim(item.substr(open + 1, close - open - 1)));
    // The name is the trimmed text before '<', unquoted; anything after '>' is dropped.
    box.name = Unquote(Trim(item.substr(0, open)));
    return box;
}

} // namespace qova
