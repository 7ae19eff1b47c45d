#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qova {

// "2026-03-01T12:00:05.250Z" (or without the milliseconds): the history's times
// as they leave the program, always UTC.
std::string IsoUtc(std::int64_t utcMs, bool withMillis);

// Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.mmm]]" with "Z" or nothing after
// it (both UTC), the forms IsoUtc writes and people type; none otherwise.
std::optional<std::int64_t> ParseIsoUtc(std::string_view text);

// A span such as "24h", "7d", "30d", "365d", "90m" or "3600s" in milliseconds;
// none for anything else, zero or more than 100 years.
std::optional<std::int64_t> ParseSpan(std::string_view text);

} // namespace qova
