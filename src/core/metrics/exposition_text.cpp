#include "metrics/exposition_text.h"

#include "app/text.h"

#include <charconv>
#include <cmath>

namespace qova {
namespace {

// The length of the UTF-8 sequence starting at `text[i]`, or 0 when it is not one.
size_t Utf8Length(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    size_t length = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    unsigned char second = byte(i + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
        return 0;
    }
    return length;
}

} // namespace

void AppendLabelValue(std::string& out, std::string_view value) {
    for (size_t i = 0; i < value.size();) {
        char c = value[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else if (IsControlCharacter(c)) {
            out += '?';
        } else if (size_t length = Utf8Length(value, i); length == 0) {
            out += '?';
        } else {
            out.append(value.substr(i, length));
            i += length;
            continue;
        }
        ++i;
    }
}

void AppendNumber(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
        return;
    }
    char buffer[32];
    // Whole numbers (status codes, counts, Unix times) read better without an exponent.
    auto [end, error] =
        std::abs(value) < 1e15 && value == std::trunc(value)
            ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value))
            : std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) {
        out += "NaN";
        return;
    }
    out.append(buffer, end);
}

} // namespace qova
