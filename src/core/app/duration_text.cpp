/*
 * Turns a count of seconds into short text that keeps at most the two largest units that are
 * nonzero.
 */
#include "app/duration_text.h"

namespace qova {

std::string DurationText(std::int64_t seconds) {
    if (seconds < 0) {
        seconds = 0;
    }
    // Each unit takes only the remainder left by the unit above it. For example, 93784 s gives 1
    // d, 2 h and 3 min, and reads "1 d 2 h".
    const std::int64_t days = seconds / 86400;
    const std::int64_t hours = seconds % 86400 / 3600;
    const std::int64_t minutes = seconds % 3600 / 60;
    auto text = [](std::int64_t n, const char* unit) { return std::to_string(n) + " " + unit; };
    if (days > 0) {
        return hours > 0 ? text(days, "d") + " " + text(hours, "h") : text(days, "d");
    }
    if (hours > 0) {
        return minutes > 0 ? text(hours, "h") + " " + text(minutes, "min") : text(hours, "h");
    }
    if (minutes > 0) {
        return text(minutes, "min");
    }
    // Only spans under a minute reach here, so the seconds are always 0 to 59.
    return text(seconds, "s");
}

} // namespace qova
