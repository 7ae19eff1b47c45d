/*
 * Maps notice kinds to their lowercase names and back, and formats a millisecond Unix time as ISO
 * 8601 in UTC.
 */
#include "notify/notice.h"

#include <array>
#include <ctime>

namespace qova {
namespace {

// The order must match NoticeKind's enumerators, because the kind's value indexes this array and
// an index is cast back to the kind.
constexpr std::array<const char*, 6> kKindNames = {"alert",    "warning",     "recovery",
                                                   "reminder", "certificate", "test"};

} // namespace

const char* NoticeKindName(NoticeKind kind) {
    return kKindNames[static_cast<size_t>(kind)];
}

std::optional<NoticeKind> NoticeKindFromName(const std::string& name) {
    for (size_t i = 0; i < kKindNames.size(); ++i) {
        if (name == kKindNames[i]) {
            return static_cast<NoticeKind>(i);
        }
    }
    return std::nullopt;
}

std::string IsoUtcTime(std::int64_t utcMs) {
    // The milliseconds are dropped, so 1999 ms formats the same second as 1000 ms.
    std::time_t seconds = static_cast<std::time_t>(utcMs / 1000);
    std::tm utc{};
    // A time that gmtime_r cannot convert gives an empty string.
    if (!::gmtime_r(&seconds, &utc)) {
        return {};
    }
    char text[32];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, n);
}

} // namespace qova
