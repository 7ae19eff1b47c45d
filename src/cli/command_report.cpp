/*
 * Implements the report sub-command. It parses the span, address and --json arguments, resolves
 * the span so that it ends at one fixed instant (by default the last 24 hours), and falls back to
 * the address the monitor polls. It then summarizes the history store for that address and span
 * and prints the summary as text or JSON. A missing history file yields an empty summary carrying
 * the address and span, and no file is created. The exit status is 0 for a report (empty ones
 * included), 2 when the store cannot be opened and 3 for bad usage.
 */
#include "commands.h"

#include "app/clock.h"
#include "history/history_csv.h"
#include "history/history_store.h"
#include "history/history_summary.h"
#include "history/history_time.h"
#include "history_args.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace qova::cli {
namespace {

constexpr const char* kUsage =
    "usage: qova-cli report [URL] [--since SPAN | --from TIME [--to TIME]] [--json]\n"
    "\n"
    "What the history knows of one address: polls, uptime, load-time percentiles\n"
    "and the incidents (runs of failed polls) with their cause.\n"
    "\n"
    "  URL           the address; without it, the one 'qova-cli monitor' polls\n"
    "  --since SPAN  the last 24h (the default), 7d, 30d, 365d, or any N s|m|h|d\n"
    "  --from TIME   from a UTC time, YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]Z,\n"
    "  --to TIME     to another (default: now)\n"
    "  --json        the figures as JSON\n"
    "\n"
    "Uptime counts the polls answered with status 200 among all polls except those\n"
    "made while this machine was offline. Exit status 0, 2 when the history cannot\n"
    "be read, 3 for bad usage.\n";

// Rounds to a whole number, so 523.6 gives "524".
std::string Ms(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

// Shows the two largest units: 59 gives "59s", 125 gives "2m 05s", 3725 gives "1h 02m" (3725/3600
// = 1, 3725/60 % 60 = 2) and 90061 gives "1d 01h".
std::string Duration(std::int64_t seconds) {
    char text[48];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%llds", static_cast<long long>(seconds));
    } else if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%lldm %02llds", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    } else if (seconds < 86400) {
        std::snprintf(text, sizeof text, "%lldh %02lldm", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60));
    } else {
        std::snprintf(text, sizeof text, "%lldd %02lldh", static_cast<long long>(seconds / 86400),
                      static_cast<long long>(seconds / 3600 % 24));
    }
    return text;
}

// Three decimals, or an empty string when the summary has no uptime figure.
std::string Percent(const HistorySummary& s) {
    if (!s.uptimePercent) {
        return "";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *s.uptimePercent);
    return text;
}

// since is appended as "(last ...)" only when non-empty.
void PrintText(const HistorySummary& s, const std::string& since) {
    std::printf("%s\n", s.address.c_str());
    std::printf("  span        %s to %s%s\n", IsoUtc(s.fromMs, false).c_str(),
                IsoUtc(s.toMs, false).c_str(),
                since.empty() ? "" : (" (last " + since + ")").c_str());
    std::printf("  polls       %lld: %lld up, %lld down, %lld offline\n",
                static_cast<long long>(s.polls), static_cast<long long>(s.up),
                static_cast<long long>(s.down), static_cast<long long>(s.offline));
    std::printf("  uptime      %s\n",
                s.uptimePercent ? (Percent(s) + " %").c_str() : "no polls counted");
    if (s.load) {
        std::printf("  load time   p50 %s ms   p95 %s ms   p99 %s ms   min %s ms   max %s ms%s\n",
                    Ms(s.load->p50).c_str(), Ms(s.load->p95).c_str(), Ms(s.load->p99).c_str(),
                    Ms(s.load->min).c_str(), Ms(s.load->max).c_str(),
                    s.exact ? "" : "  (percentiles within 5 %)");
    } else {
        std::printf("  load time   no answers\n");
    }
    std::printf("  incidents   %zu\n", s.incidents.size());
    for (const Incident& incident : s.incidents) {
        // Columns have fixed widths inside a 256-byte buffer; snprintf cuts off a longer line
        // instead of overflowing.
        char line[256];
        std::snprintf(line, sizeof line, "    %s  %-9s %6lld polls  %-12s %s",
                      IsoUtc(incident.startMs, false).c_str(), Duration(incident.durationS).c_str(),
                      static_cast<long long>(incident.polls), incident.cause.c_str(),
                      incident.endMs ? "" : "still open");
        std::string text = line;
        // A closed incident ends with an empty field after the padded cause, leaving trailing
        // spaces that are cut here.
        text.erase(text.find_last_not_of(' ') + 1);
        std::printf("%s\n", text.c_str());
    }
}

// Formats to three decimals, then drops trailing zeros and a bare point: 12.500 gives "12.5",
// 523.000 gives "523" and 0.000 gives "0".
std::string JsonNumber(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string out = text;
    while (out.back() == '0') {
        out.pop_back();
    }
    if (out.back() == '.') {
        out.pop_back();
    }
    return out;
}

// Builds the object by hand. Missing uptime and load values are written as null, so every key is
// present whether or not there were answers.
void PrintJson(const HistorySummary& s) {
    std::string json = "{\"address\":" + JsonString(s.address);
    json += ",\"since\":" + JsonString(IsoUtc(s.fromMs, false));
    json += ",\"until\":" + JsonString(IsoUtc(s.toMs, false));
    json += ",\"polls\":" + std::to_string(s.polls);
    json += ",\"up\":" + std::to_string(s.up);
    json += ",\"down\":" + std::to_string(s.down);
    json += ",\"offline\":" + std::to_string(s.offline);
    json += ",\"uptime_percent\":" + (s.uptimePercent ? Percent(s) : std::string("null"));
    json += ",\"load_ms\":";
    if (s.load) {
        json += "{\"p50\":" + JsonNumber(s.load->p50) + ",\"p95\":" + JsonNumber(s.load->p95) +
                ",\"p99\":" + JsonNumber(s.load->p99) + ",\"min\":" + JsonNumber(s.load->min) +
                ",\"max\":" + JsonNumber(s.load->max) + "}";
    } else {
        json += "{\"p50\":null,\"p95\":null,\"p99\":null,\"min\":null,\"max\":null}";
    }
    json += ",\"incidents\":[";
    for (size_t i = 0; i < s.incidents.size(); ++i) {
        const Incident& incident = s.incidents[i];
        // Each incident but the first is preceded by a comma.
        json +=
            std::string(i ? "," : "") + "{\"start\":" + JsonString(IsoUtc(incident.startMs, false));
        // An incident without endMs is still open, and its end is null.
        json += ",\"end\":" +
                (incident.endMs ? JsonString(IsoUtc(*incident.endMs, false)) : std::string("null"));
        json += ",\"duration_s\":" + std::to_string(incident.durationS);
        json += ",\"polls\":" + std::to_string(incident.polls);
        json += ",\"cause\":" + JsonString(incident.cause) + "}";
    }
    json += "]}";
    std::printf("%s\n", json.c_str());
}

} // namespace

int RunReport(int argc, char** argv) {
    SystemClock clock;
    // now is read once, so the span and the summary's open incidents refer to the same instant.
    const std::int64_t now = clock.NowUtcMs();
    HistoryArgs args;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        bool matched = false;
        std::string error;
        // Span options are tried first; an error from them is bad usage, and a match skips the
        // checks below.
        if (!ReadSpanArgument(argc, argv, i, args, matched, error)) {
            std::fprintf(stderr, "qova-cli report: %s\n", error.c_str());
            return 3;
        }
        if (matched) {
            continue;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (args.address.empty() && argv[i][0] != '-') {
            args.address = HistoryAddress(argv[i]);
        } else {
            std::fprintf(stderr, "qova-cli report: unexpected argument '%s'\n\n%s", argv[i],
                         kUsage);
            return 3;
        }
    }
    // The default span is 24 hours, labelled "24h".
    if (std::string error; !ResolveSpan(args, now, 24 * kHourMs, "24h", error)) {
        std::fprintf(stderr, "qova-cli report: %s\n", error.c_str());
        return 3;
    }
    // Without a URL argument, the address the monitor polls is used; if that is empty too, it is
    // bad usage.
    if (args.address.empty()) {
        args.address = MonitorsAddress();
    }
    if (args.address.empty()) {
        std::fputs("qova-cli report: no address: give one, e.g. qova-cli report "
                   "https://example.com/\n",
                   stderr);
        return 3;
    }
    const std::string path = HistoryStore::DefaultPath();
    HistorySummary summary;
    summary.address = args.address;
    summary.fromMs = args.fromMs;
    summary.toMs = args.toMs;
    // No history yet is an empty report, not a new file.
    if (::access(path.c_str(), F_OK) == 0) {
        HistoryStore store(path);
        if (!store.IsOpen()) {
            std::fprintf(stderr, "qova-cli report: %s\n", store.LastError().c_str());
            return 2;
        }
        // Replaces the placeholder summary as a whole with the store's figures.
        summary = Summarize(store, args.address, args.fromMs, args.toMs, now);
        // In text mode only, an unknown address gets a hint on stderr. Up to 20 known addresses
        // are listed, and only when the history has some and none of them equals the given one
        // exactly.
        if (summary.polls == 0 && !json) {
            // Addresses are matched as typed: show the ones the history knows.
            std::vector<std::string> known = store.Addresses();
            if (!known.empty() &&
                std::find(known.begin(), known.end(), args.address) == known.end()) {
                std::fputs("qova-cli report: no polls of this address; the history has:\n", stderr);
                for (size_t i = 0; i < known.size() && i < 20; ++i) {
                    std::fprintf(stderr, "  %s\n", known[i].c_str());
                }
            }
        }
    }
    if (json) {
        PrintJson(summary);
    } else {
        PrintText(summary, args.sinceText);
    }
    return 0;
}

} // namespace qova::cli
