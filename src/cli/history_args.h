#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qova::cli {

// The address and span that `report` and `history export` work on.
struct HistoryArgs {
    std::string address; // as the history keeps it: trimmed, the password masked
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::string sinceText; // "24h", or "" when --from was given

    // As typed; ResolveSpan turns them into fromMs and toMs.
    std::optional<std::int64_t> sinceMs;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
};

// Reads "--since SPAN", "--from TIME" and "--to TIME" at argv[i], moving i past
// the value. Returns false with the message in `error` for a bad value, and
// leaves `matched` false for an argument that is none of these.
bool ReadSpanArgument(int argc, char** argv, int& i, HistoryArgs& args, bool& matched,
                      std::string& error);

// Sets fromMs and toMs: --from, else --since (else `defaultSinceMs`, or all
// time when none) back from --to, which is now when not given.
bool ResolveSpan(HistoryArgs& args, std::int64_t nowMs, std::optional<std::int64_t> defaultSinceMs,
                 const std::string& defaultText, std::string& error);

// The address `qova-cli monitor` would poll without one: the first address of
// the history of polled addresses, else the last one typed.
std::string MonitorsAddress();

// "http://a/" as the history keeps it; "" for a blank text.
std::string HistoryAddress(const std::string& typed);

} // namespace qova::cli
