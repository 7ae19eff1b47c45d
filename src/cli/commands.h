#pragma once

// The sub-commands of qova-cli; each lives in its own file and returns the exit status.
namespace qova {
class SettingsStore;
}

namespace qova::cli {

int RunProbe(int argc, char** argv);
int RunTestMail(int argc, char** argv);
int RunTestNotice(int argc, char** argv);
int RunConfig(int argc, char** argv);
int RunMonitor(int argc, char** argv);
int RunReport(int argc, char** argv);
int RunHistory(int argc, char** argv);

// Says on the terminal, once, that the store was found damaged and moved aside,
// whether at open or later while the command runs.
void WatchStoreDamage(SettingsStore& store);

} // namespace qova::cli
