/*
 * Implements the "history" subcommand, which exports recorded polls as CSV or JSON on stdout, or
 * merges a CSV file into the history store. RunHistory dispatches on argv[1]. Export parses its
 * options with the span helpers from history_args, resolves the time span, picks one address or
 * all of them, and streams each record through ForEachRecord into a buffer that is written out in
 * chunks. Import hands the file to ImportCsv, reports each skipped line on stderr and prints the
 * counts. The exit status separates success (0), skipped lines (1), store trouble (2) and usage
 * errors (3).
 */
#include "commands.h"

#include "app/clock.h"
#include "history/history_csv.h"
#include "history/history_store.h"
#include "history_args.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace qova::cli {
namespace {

constexpr const char* kUsage =
    "usage: qova-cli history export [URL | --all] [--since SPAN | --from TIME [--to TIME]]\n"
    "                               [--format csv|json]\n"
    "       qova-cli history import FILE.csv\n"
    "\n"
    "export writes every poll the history keeps of one address (default: the one\n"
    "'qova-cli monitor' polls) or of all of them, oldest first, as CSV with a header\n"
    "line or as a JSON array. Times are UTC, ISO 8601 with milliseconds.\n"
    "\n"
    "import merges such a CSV file into the history: a poll of the same address and\n"
    "time is never added twice, and a bad line is told with its number and skipped.\n"
    "\n"
    "The history is $QOVA_HISTORY, else $XDG_STATE_HOME/Halvorind/QOVA/history.db.\n"
    "Exit status 0, 1 when lines were skipped, 2 when the history cannot be read or\n"
    "written, 3 for bad usage.\n";

// Prints the complaint, a blank line and the usage to stderr, and always returns 3 so callers can
// return its result directly.
int Usage(const std::string& complaint) {
    std::fprintf(stderr, "qova-cli history: %s\n\n%s", complaint.c_str(), kUsage);
    return 3;
}

int Export(int argc, char** argv) {
    HistoryArgs args;
    bool all = false;
    bool json = false;
    // Starts at 2 because argv[1] is "export".
    for (int i = 2; i < argc; ++i) {
        bool matched = false;
        std::string error;
        // ReadSpanArgument first gets a chance to take the span options, advancing i past their
        // values. False means a bad span argument, and matched means the argument was consumed.
        if (!ReadSpanArgument(argc, argv, i, args, matched, error)) {
            return Usage(error);
        }
        if (matched) {
            continue;
        }
        if (std::strcmp(argv[i], "--all") == 0) {
            all = true;
        } else if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc &&
                   (std::strcmp(argv[i + 1], "csv") == 0 ||
                    std::strcmp(argv[i + 1], "json") == 0)) {
            json = std::strcmp(argv[++i], "json") == 0;
        } else if (args.address.empty() && argv[i][0] != '-') {
            args.address = HistoryAddress(argv[i]);
        } else {
            return Usage(std::string("unexpected argument '") + argv[i] + "'");
        }
    }
    SystemClock clock;
    // The current time plus one millisecond is passed to ResolveSpan as the reference instant for
    // the span options.
    if (std::string error; !ResolveSpan(args, clock.NowUtcMs() + 1, std::nullopt, "", error)) {
        return Usage(error);
    }
    if (all && !args.address.empty()) {
        return Usage("give a URL or --all, not both");
    }
    // With neither a URL nor --all, the address the monitor would poll is assigned inside the
    // condition and used below.
    if (!all && args.address.empty() && (args.address = MonitorsAddress()).empty()) {
        return Usage("no address: give one, or --all");
    }
    const std::string path = HistoryStore::DefaultPath();
    std::vector<std::string> addresses;
    std::unique_ptr<HistoryStore> store;
    // When the history file does not exist, no store is opened and no address is chosen, so the
    // output is only the CSV header or "[]", with exit 0.
    if (::access(path.c_str(), F_OK) == 0) {
        store = std::make_unique<HistoryStore>(path);
        if (!store->IsOpen()) {
            std::fprintf(stderr, "qova-cli history: %s\n", store->LastError().c_str());
            return 2;
        }
        addresses = all ? store->Addresses() : std::vector<std::string>{args.address};
    }
    std::string out = json ? "[" : std::string(kHistoryCsvHeader) + "\n";
    bool first = true;
    for (const std::string& address : addresses) {
        // The store is dereferenced only inside this loop, and addresses is non-empty only after
        // the store has opened.
        store->ForEachRecord(address, args.fromMs, args.toMs, [&](const HistoryRecord& r) {
            if (json) {
                out += std::string(first ? "\n" : ",\n") + JsonRecord(r);
            } else {
                out += CsvLine(r) + "\n";
            }
            first = false;
            // Once the buffer passes 65536 bytes it is written out and cleared, so a long history
            // does not collect in memory.
            if (out.size() > 1 << 16) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
            return true;
        });
    }
    if (json) {
        // With no records the JSON is "[]"; otherwise the array is closed after a newline that
        // ends the last record.
        out += first ? "]\n" : "\n]\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // A failed flush of stdout turns the export into exit 2, even though the data was gathered.
    return std::fflush(stdout) == 0 ? 0 : 2;
}

int Import(int argc, char** argv) {
    // Exactly one argument is taken, and it must not look like an option.
    if (argc != 3 || argv[2][0] == '-') {
        return Usage("import takes one CSV file");
    }
    const std::string file = argv[2];
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qova-cli history: cannot read %s\n", file.c_str());
        return 3;
    }
    // The store is opened only after the file is known to be readable.
    HistoryStore store(HistoryStore::DefaultPath());
    if (!store.IsOpen()) {
        std::fprintf(stderr, "qova-cli history: %s\n", store.LastError().c_str());
        return 2;
    }
    ImportOutcome outcome = ImportCsv(in, store, [&file](size_t line, const std::string& why) {
        std::fprintf(stderr, "%s:%zu: skipped: %s\n", file.c_str(), line, why.c_str());
    });
    // "Already in the history" is read minus added, e.g. 10 read and 7 added prints 3.
    std::printf("%zu polls read from %s: %zu added, %zu already in the history, %zu bad lines "
                "skipped.\n",
                outcome.read, file.c_str(), outcome.added, outcome.read - outcome.added,
                outcome.bad);
    // The summary is printed before this check, so the counts appear even when a write to the
    // store failed.
    if (!outcome.written) {
        std::fprintf(stderr, "qova-cli history: %s; the rest of the file was not read\n",
                     store.LastError().c_str());
        return 2;
    }
    // Status 1 only when every write succeeded but some lines were skipped.
    return outcome.bad > 0 ? 1 : 0;
}

} // namespace

// Help is checked first; with no action at all the complaint is "export or import?" and the status
// is 3.
int RunHistory(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "export") == 0) {
        return Export(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "import") == 0) {
        return Import(argc, argv);
    }
    return Usage(argc >= 2 ? std::string("unknown action '") + argv[1] + "'" : "export or import?");
}

} // namespace qova::cli
