/*
 * Entry point of qova-cli. It sends argv[1] to the run function of the matching command in a fixed
 * table and passes the remaining arguments with the command name as their argv[0]. The same table
 * produces the usage text, so one entry both registers and documents a command. A missing or
 * unknown command prints the usage to stderr and exits 3, the bad-usage status. A help request
 * prints it to stdout and exits 0.
 */
#include "commands.h"

#include <cstdio>
#include <cstring>

namespace {

// One row: the name, matched exactly, the handler, and the line shown in the usage.
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* summary;
};

// The usage lists commands in this order, and the lookup is a linear scan that takes the first
// exact match.
const Command kCommands[] = {
    {"probe", qova::cli::RunProbe, "probe URL [--warn MS]   one probe: status and load time"},
    {"test-mail", qova::cli::RunTestMail,
     "test-mail [RECIPIENT]   send the test notice through the stored mail settings"},
    {"test-notice", qova::cli::RunTestNotice,
     "test-notice   send the test notice on every channel set up (mail, webhook)"},
    {"monitor", qova::cli::RunMonitor,
     "monitor [URL...] [--sites FILE] [--interval N[s|m]] [--count N] [--metrics [HOST:]PORT]\n"
     "          poll, log and mail until stopped"},
    {"report", qova::cli::RunReport,
     "report [URL] [--since SPAN] [--json]   uptime, load-time percentiles and incidents"},
    {"history", qova::cli::RunHistory,
     "history export [URL] | import FILE.csv   the polls kept, as CSV or JSON"},
    {"config", qova::cli::RunConfig, "config list | get NAME | set NAME VALUE   the settings"},
};

void PrintUsage(std::FILE* out) {
    std::fputs("usage: qova-cli COMMAND [ARGS]\n\n"
               "QOVA's website monitor for terminals and servers.\n\ncommands:\n",
               out);
    for (const Command& c : kCommands) {
        std::fprintf(out, "  %s\n", c.summary);
    }
    std::fputs("\n'qova-cli COMMAND --help' explains a command.\n"
               "Exit status: 0 good, 1 slow, 2 unexpected or unreachable, 3 bad usage.\n",
               out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 3;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) == 0) {
            // argv + 1 makes the command name the handler's argv[0], just as main sees the program
            // name.
            return c.run(argc - 1, argv + 1);
        }
    }
    std::fprintf(stderr, "qova-cli: unknown command '%s'\n\n", argv[1]);
    PrintUsage(stderr);
    return 3;
}
