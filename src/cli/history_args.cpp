/*
 * Parses and resolves the time span of the history commands, and works out which address they use
 * by default. ReadSpanArgument is called at each argv position and only stores the values as
 * typed. ResolveSpan must run afterwards, once the current time is known, to turn them into the
 * fromMs to toMs window. MonitorsAddress reads the stored address history through a list view that
 * draws nothing. HistoryAddress puts any address into the form the history keys by.
 */
#include "history_args.h"

#include "app/address_history.h"
#include "app/mask_password.h"
#include "app/settings_store.h"
#include "app/text.h"
#include "engine/monitor_record.h"
#include "history/history_time.h"

#include <cstring>
#include <limits>

namespace qova::cli {
namespace {

// An address list that shows nothing: the AddressHistory constructor takes a view, but here only
// the entries it loads are read.
struct NoList final : AddressListView {
    void AppendEntry(const std::string&) override {}
    void RemoveEntry(int) override {}
    void SelectEntry(int) override {}
};

} // namespace

bool ReadSpanArgument(int argc, char** argv, int& i, HistoryArgs& args, bool& matched,
                      std::string& error) {
    const char* arg = argv[i];
    // matched is set before any error, so the caller can tell an argument that is not ours (true,
    // matched false) from one of ours with a bad value (false).
    matched = std::strcmp(arg, "--since") == 0 || std::strcmp(arg, "--from") == 0 ||
              std::strcmp(arg, "--to") == 0;
    if (!matched) {
        return true;
    }
    if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
    }
    // The pre-increment leaves i on the value just used.
    const char* value = argv[++i];
    if (std::strcmp(arg, "--since") == 0) {
        auto span = ParseSpan(value);
        if (!span) {
            error = "--since takes a span such as 24h, 7d, 30d or 365d";
            return false;
        }
        args.sinceMs = *span;
        args.sinceText = value;
        return true;
    }
    auto time = ParseIsoUtc(value);
    if (!time) {
        error = std::string(arg) + " takes a UTC time: YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]Z";
        return false;
    }
    (std::strcmp(arg, "--from") == 0 ? args.from : args.to) = *time;
    return true;
}

bool ResolveSpan(HistoryArgs& args, std::int64_t nowMs, std::optional<std::int64_t> defaultSinceMs,
                 const std::string& defaultText, std::string& error) {
    if (args.from && args.sinceMs) {
        error = "give --since or --from, not both";
        return false;
    }
    // --to falls back to now, so "--since 7d" alone covers the seven days up to now.
    args.toMs = args.to ? *args.to : nowMs;
    if (args.from) {
        args.fromMs = *args.from;
        // Keeps the header's rule that sinceText is empty whenever --from was given.
        args.sinceText.clear();
    } else if (args.sinceMs) {
        args.fromMs = args.toMs - *args.sinceMs;
    } else if (defaultSinceMs) {
        args.fromMs = args.toMs - *defaultSinceMs;
        args.sinceText = defaultText;
    } else {
        // With no span at all, the window reaches back to the smallest int64, covering every poll
        // kept before toMs.
        args.fromMs = std::numeric_limits<std::int64_t>::min();
    }
    // Catches --to at or before --from, as well as an empty window.
    if (args.fromMs >= args.toMs) {
        error = "the span ends before it starts";
        return false;
    }
    return true;
}

std::string MonitorsAddress() {
    SettingsStore store(SettingsStore::DefaultPath());
    MonitorRecord record;
    NoList list;
    AddressHistory history(record, list);
    history.Load(store);
    // StartSelection(1) gives an index into record.addressHistory as Load filled it. When it gives
    // nothing, the LastURL setting is used instead.
    if (auto entry = history.StartSelection(1)) {
        return HistoryAddress(record.addressHistory[static_cast<size_t>(*entry)]);
    }
    return HistoryAddress(store.GetProfileString("Settings", "LastURL", ""));
}

std::string HistoryAddress(const std::string& typed) {
    // Trims first, then masks the password, then turns control characters into '?', so the key is
    // always a single line.
    return ReplaceControlCharacters(MaskPassword(TrimAddress(typed)), '?');
}

} // namespace qova::cli
