/*
 * Checks UTF-8 one sequence at a time and builds text for terminals and for JSON from it. Utf8At
 * decodes the sequence at a position and reports 0 for anything that is not well formed.
 * TerminalText and JsonString both walk their input with it, copy valid sequences they keep as
 * their original bytes, and step one byte past an invalid one.
 */
#include "app/utf8_text.h"

#include <cstdio>

namespace qova {
namespace {

// The length of the valid UTF-8 sequence at `text[i]`, 0 when there is none,
// and its code point.
size_t Utf8At(std::string_view text, size_t i, unsigned& codePoint) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // Leads 0xC0 and 0xC1 get length 0 because they could only start an overlong two-byte form,
    // and leads from 0xF5 up would pass U+10FFFF. The caller must keep `i` below the size.
    size_t length = lead < 0x80                   ? 1
                    : lead >= 0xC2 && lead < 0xE0 ? 2
                    : lead >= 0xE0 && lead < 0xF0 ? 3
                    : lead >= 0xF0 && lead < 0xF5 ? 4
                                                  : 0;
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    // The lead keeps only its payload bits: 0x1F for two bytes, 0x0F for three and 0x07 for four.
    // For C3 A9 that gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by length, so E0 80 80, which decodes to 0, is refused as below 0x800.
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

} // namespace

std::string TerminalText(std::string_view text) {
    std::string safe;
    for (size_t i = 0; i < text.size();) {
        unsigned codePoint = 0;
        size_t length = Utf8At(text, i, codePoint);
        // A validly encoded control character such as C2 9B becomes one "?" for its whole
        // sequence, while each stray byte becomes its own "?".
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
        } else if (codePoint == '\n') {
            json += "\\n";
        } else if (codePoint == '\r') {
            json += "\\r";
        } else if (codePoint == '\t') {
            json += "\\t";
        } else if (IsControl(codePoint)) {
            // Control code points reach at most 0x9F, so the six characters and the terminating
            // zero fit in eight bytes.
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

size_t Utf8SequenceLength(std::string_view text, size_t i) {
    unsigned codePoint = 0;
    return Utf8At(text, i, codePoint);
}

} // namespace qova
