/*
 * Reports settings-store damage on stderr: first any notice already waiting, then each later one
 * through the listener the store keeps.
 */
#include "commands.h"

#include "app/settings_store.h"

#include <cstdio>

namespace qova::cli {

void WatchStoreDamage(SettingsStore& store) {
    auto tell = [](const std::string& line) {
        std::fprintf(stderr, "qova-cli: %s\n", line.c_str());
    };
    if (std::string line = store.DamageNotice(); !line.empty()) {
        tell(line);
    }
    store.SetDamageListener(tell);
}

} // namespace qova::cli
