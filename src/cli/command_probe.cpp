/*
 * Implements the probe sub-command. It parses the arguments into an address, a slow threshold, a
 * time limit and an output mode, probes the address once, and returns the verdict as the exit
 * status. A threshold or limit not given on the command line is read from the stored settings, but
 * only when the settings file already exists; otherwise the fixed defaults of 10000 ms and 60 s
 * apply. The probe options are derived from the threshold, and an explicit --timeout replaces
 * their total limit. The output is one JSON object or one line, and -v adds a detail table; -v
 * together with --json is bad usage.
 */
#include "commands.h"

#include "app/settings_store.h"
#include "app/settings_table.h"
#include "app/utf8_text.h"
#include "engine/monitor_record.h"
#include "engine/probe.h"
#include "engine/probe_report_json.h"
#include "engine/probe_text.h"
#include "engine/verdict.h"
#include "stats/format_number.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace qova::cli {
namespace {

// Printed to stdout for --help and to stderr, after the error, for bad usage.
constexpr const char* kUsage =
    "usage: qova-cli probe URL [--warn MS] [--timeout S] [-v | --json]\n"
    "\n"
    "Probes URL once: connects, sends a GET, reads the answer and prints its\n"
    "status code and load time, e.g. '200 523ms http://example.com/', or\n"
    "'unreachable http://example.com/ (connection refused)'.\n"
    "\n"
    "  --warn MS     slow-response threshold in milliseconds (default: the stored\n"
    "                \"SMTPWarn\", 10000)\n"
    "  --timeout S   time limit of the probe in seconds, 1 to 3600 (default: the\n"
    "                stored \"ProbeTimeout\", 60; a slow site gets the threshold plus 10 s)\n"
    "  -v            also print the phases, remote IP, HTTP version, bytes and\n"
    "                certificate days\n"
    "  --json        print one JSON object instead of the line\n"
    "\n"
    "Exit status: 0 for a 200 within the threshold, 1 for a slow 200, 2 for any\n"
    "other status or an unreachable site, 3 for bad usage.\n";

// Stores the base-10 number in value only when the whole text parses and lies in [low, high]; on
// failure value is untouched. errno is cleared first so that a stale ERANGE cannot reject a good
// number. "12x" fails on the end check, "" fails because end stays at text, and a number too large
// for long fails on errno.
bool ParseNumber(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    errno = 0;
    long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// Reads the named int from kSettingsSection, defaulting to the settings table's intDefault, or to
// 0 when the name is not in the table.
int StoredInt(const SettingsStore& store, const char* name) {
    const SettingDefinition* setting = FindSetting(name);
    return store.GetProfileInt(kSettingsSection, name, setting ? setting->intDefault : 0);
}

// Strips spaces and tabs at both ends, so "  a b\t" gives "a b"; an all-blank text gives an empty
// string.
std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos
               ? std::string()
               : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Prints one indented row per field, with the name padded to 14 columns; an empty remote IP or
// HTTP version shows as "-".
void PrintDetails(const ProbeResult& r) {
    const ProbePhases& p = r.phases;
    const auto row = [](const char* name, const std::string& value) {
        std::printf("  %-14s %s\n", name, value.c_str());
    };
    row("namelookup", MsText(p.namelookupMs) + " ms");
    row("connect", MsText(p.connectMs) + " ms");
    row("appconnect", MsText(p.appconnectMs) + " ms");
    row("starttransfer", MsText(p.starttransferMs) + " ms");
    row("total", MsText(p.totalMs) + " ms");
    row("remote IP", r.remoteIp.empty() ? "-" : r.remoteIp);
    row("HTTP version", r.httpVersion.empty() ? "-" : r.httpVersion);
    row("bytes", std::to_string(r.bytes));
    if (r.certificate) {
        // notAfter is taken as seconds since the epoch and printed as a UTC calendar date.
        std::time_t end = static_cast<std::time_t>(r.certificate->notAfter);
        std::tm utc{};
        gmtime_r(&end, &utc);
        char date[16];
        std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
        row("certificate", std::to_string(r.certificate->daysLeft) + " days left (" + date + ")");
    } else {
        row("certificate", "-");
    }
    // Only a failed probe has a reason row; its detail goes through TerminalText like every other
    // argument-derived text here.
    if (r.Failed()) {
        row("reason", std::string(ReasonCode(r.reason)) + ": " + TerminalText(r.reasonDetail));
    }
}

} // namespace

// threshold and timeout start at -1, meaning "not given", which the fallback below tests for.
int RunProbe(int argc, char** argv) {
    std::string address;
    int threshold = -1;
    int timeout = -1;
    bool verbose = false;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--warn") == 0) {
            // argv[++i] consumes the value, so the loop skips it; a missing or out-of-range value
            // exits with 3.
            if (i + 1 >= argc || !ParseNumber(argv[++i], 0, 999999, threshold)) {
                std::fputs("qova-cli probe: --warn takes a whole number of milliseconds from 0 to "
                           "999999\n",
                           stderr);
                return 3;
            }
        } else if (std::strcmp(argv[i], "--timeout") == 0) {
            if (i + 1 >= argc || !ParseNumber(argv[++i], 1, 3600, timeout)) {
                std::fputs("qova-cli probe: --timeout takes a whole number of seconds from 1 to "
                           "3600\n",
                           stderr);
                return 3;
            }
        } else if (std::strcmp(argv[i], "-v") == 0) {
            verbose = true;
        } else if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (address.empty() && argv[i][0] != '-') {
            address = argv[i];
        } else {
            std::fprintf(stderr, "qova-cli probe: unexpected argument '%s'\n\n%s",
                         TerminalText(argv[i]).c_str(), kUsage);
            return 3;
        }
    }
    // The poll reads the address trimmed; so does the probe here.
    address = Trimmed(address);
    // Tested after trimming, so an all-blank address counts as missing.
    if (address.empty() || (verbose && json)) {
        std::fputs(kUsage, stderr);
        return 3;
    }
    const std::string shown = TerminalText(ShownAddress(address));
    // The address must split into a URL that ProbeUrl accepts; otherwise it is bad usage, with
    // exit 3.
    if (!ProbeUrl(SplitAddress(address))) {
        std::fprintf(stderr, "qova-cli probe: '%s' is not a web address QOVA can probe\n",
                     shown.c_str());
        return 3;
    }
    // Taken before the defaults are filled in, because after that timeout is never negative.
    const bool timeoutGiven = timeout >= 0;
    if (threshold < 0 || timeout < 0) {
        // Read the stored settings only where there is a store: one probe never creates one.
        const std::string path = SettingsStore::DefaultPath();
        std::error_code error;
        // The error_code overload makes a failing check return false instead of throwing, so the
        // fixed defaults are used then.
        const bool stored = std::filesystem::exists(path, error);
        std::optional<SettingsStore> store;
        if (stored) {
            store.emplace(path);
        }
        if (threshold < 0) {
            threshold = store ? StoredInt(*store, "SMTPWarn") : 10000;
        }
        if (timeout < 0) {
            timeout = store ? StoredInt(*store, "ProbeTimeout") : 60;
        }
    }

    ProbeOptions options = ProbeOptions::ForSlowThreshold(threshold, timeout);
    if (timeoutGiven) {
        // An explicit limit is the limit: the threshold does not stretch it.
        options.totalLimit = std::chrono::seconds(timeout);
    }
    const ProbeResult result = ProbeSite(address, options);
    // The verdict depends on the threshold, so the same result can be Good under one --warn and
    // Slow under another.
    const Verdict verdict = VerdictOf(result, threshold);

    if (json) {
        std::printf("%s\n", ProbeJson(ShownAddress(address), verdict, result).c_str());
    } else if (result.Failed()) {
        std::printf("unreachable %s (%s)\n", shown.c_str(), ReasonText(result.reason));
    } else {
        // An empty status prints as "(no status)" so that the line keeps three fields.
        const std::string status = TerminalText(result.status);
        std::printf("%s %sms %s\n", status.empty() ? "(no status)" : status.c_str(),
                    FormatNumber(result.loadTime).c_str(), shown.c_str());
    }
    if (verbose) {
        PrintDetails(result);
    }
    // Good gives 0 and Slow gives 1; every other verdict, unreachable included, gives 2.
    switch (verdict) {
    case Verdict::Good:
        return 0;
    case Verdict::Slow:
        return 1;
    default:
        return 2;
    }
}

} // namespace qova::cli
