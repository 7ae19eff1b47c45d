/*
 * Escapes label values and formats sample values for the text exposition format that the metrics
 * page is written in.
 */
#include "metrics/exposition_text.h"

#include "app/text.h"
#include "app/utf8_text.h"

#include <charconv>
#include <cmath>

namespace qova {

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
        } else if (size_t length = Utf8SequenceLength(value, i); length == 0) {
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
    // A failed conversion writes NaN, so the sample line still parses.
    if (error != std::errc()) {
        out += "NaN";
        return;
    }
    out.append(buffer, end);
}

} // namespace qova
