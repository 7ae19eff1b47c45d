/*
 * Implements the "config" subcommand, which lists, reads or changes the settings described by
 * SettingsTable in the store at SettingsStore::DefaultPath. RunConfig checks the action and its
 * argument count, opens the store and calls WatchStoreDamage on it. It then either hands over to
 * List, or finds the named setting and prints its effective value, or checks the new value with
 * CheckSetting before writing and flushing it. EffectiveValue fills in defaults that are not
 * constants, and OneLine and the secret mask shape everything that is printed.
 */
#include "commands.h"

#include "app/friend_text.h"
#include "app/paths.h"
#include "app/settings_store.h"
#include "app/settings_table.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace qova::cli {
namespace {

// Printed to stdout for --help with exit 0, and to stderr with exit 3 when usage is bad; the exit
// statuses listed are the ones RunConfig returns.
constexpr const char* kUsage =
    "usage: qova-cli config list\n"
    "       qova-cli config get NAME\n"
    "       qova-cli config set NAME VALUE\n"
    "\n"
    "Shows and changes the settings QOVA keeps in section \"Settings\" of its store\n"
    "(the same store the desktop program uses; $QOVA_SETTINGS names another one).\n"
    "'list' shows every value with its type and default; the password is masked.\n"
    "'set' checks a value as the settings dialogs do. Names ignore letter case.\n"
    "\n"
    "To have alerts mailed, set at least:\n"
    "  qova-cli config set SMTP mail.example.com        (host, host:port or [IPv6]:port)\n"
    "  qova-cli config set SMTPAlert ops@example.com\n"
    "  qova-cli config set SMTPRecovery ops@example.com\n"
    "  qova-cli config set SMTPEmail qova@example.com\n"
    "\n"
    "Exit status: 0 done, 1 the store could not be written, 3 bad usage or a refused value.\n";

// A type not named in the switch falls out of it and gets an empty name, so every path returns.
const char* TypeName(SettingType type) {
    switch (type) {
    case SettingType::Integer:
        return "integer";
    case SettingType::Flag:
        return "flag";
    case SettingType::Text:
        return "text";
    }
    return "";
}

// A derived default is shown as its text, unquoted. A text default is wrapped in quotes so its
// spaces stay visible. Integers and flags print as their number, e.g. an intDefault of 15 shows as
// 15.
std::string DefaultText(const SettingDefinition& setting) {
    if (setting.derivedDefault) {
        return setting.derivedDefault;
    }
    if (setting.type == SettingType::Text) {
        return "\"" + std::string(setting.textDefault) + "\"";
    }
    return std::to_string(setting.intDefault);
}

// What the programs use when nothing is stored and the default is not a constant.
std::string EffectiveValue(const SettingsStore& store, const SettingDefinition& setting) {
    // A stored value always wins, and so does ReadSetting for a setting with no derived default;
    // only an unstored setting with a derived default reaches the name checks below.
    if (SettingIsStored(store, setting) || !setting.derivedDefault) {
        return ReadSetting(store, setting);
    }
    std::string name = setting.name;
    // The log files default into DefaultLogFolder: a folder F gives F/access.log, and below it
    // F/error.log.
    if (name == "AccessLogFile") {
        return DefaultLogFolder() + "/access.log";
    }
    if (name == "ErrorLogFile") {
        return DefaultLogFolder() + "/error.log";
    }
    // The friend-mail sender falls back to the stored return address; this dereferences
    // FindSetting's result, so "SMTPEmail" must be in the table.
    if (name == "LastFriendFrom") {
        return ReadSetting(store, *FindSetting("SMTPEmail"));
    }
    if (name == "LastFriendBody") {
        return DefaultFriendBody();
    }
    // A derived default not handled above shows whatever ReadSetting gives.
    return ReadSetting(store, setting);
}

void PrintKnownNames(std::FILE* out) {
    std::fputs("Known settings:", out);
    for (const SettingDefinition& setting : SettingsTable()) {
        std::fprintf(out, " %s", setting.name);
    }
    std::fputs("\n", out);
}

// Returns null for an unknown name after printing it and every known name to stderr; callers turn
// null into exit 3.
const SettingDefinition* FindOrComplain(const char* name) {
    const SettingDefinition* setting = FindSetting(name);
    if (!setting) {
        std::fprintf(stderr, "qova-cli config: unknown setting '%s'.\n", name);
        PrintKnownNames(stderr);
    }
    return setting;
}

// A value shown on one line: line ends (only a friend's mail body has them) as \r \n.
std::string OneLine(const std::string& value) {
    // Only CR and LF are escaped, as two characters each, e.g. a body "a\r\nb" prints as a\r\nb.
    // Every other byte passes through unchanged.
    std::string shown;
    for (char c : value) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else {
            shown += c;
        }
    }
    return shown;
}

int List(const SettingsStore& store) {
    for (const SettingDefinition& setting : SettingsTable()) {
        std::string value = EffectiveValue(store, setting);
        // Only a non-empty secret is masked, so an unset password still shows as empty.
        if (setting.secret && !value.empty()) {
            value = "********";
        }
        // The name is padded to 17 columns and the value to 30 so the rows line up; a longer value
        // pushes the rest of its row right.
        std::printf("%-17s = %-30s %s, default %s: %s\n", setting.name, OneLine(value).c_str(),
                    TypeName(setting.type), DefaultText(setting).c_str(), setting.meaning);
    }
    return 0;
}

} // namespace

int RunConfig(int argc, char** argv) {
    // With no action at all the usage goes to stderr with status 3; an explicit --help or -h goes
    // to stdout with status 0.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 3 : 0;
    }
    std::string action = argv[1];
    // Counts include argv[0]: list takes nothing more, get takes NAME, set takes NAME VALUE. Any
    // other action gives 0 and is refused.
    size_t wanted = action == "list" ? 2 : action == "get" ? 3 : action == "set" ? 4 : 0;
    if (wanted == 0 || static_cast<size_t>(argc) != wanted) {
        std::fputs(kUsage, stderr);
        return 3;
    }
    SettingsStore store(SettingsStore::DefaultPath());
    WatchStoreDamage(store);
    if (action == "list") {
        return List(store);
    }
    // The name is looked up before any value is checked, so an unknown name gives exit 3 for get
    // and set alike.
    const SettingDefinition* setting = FindOrComplain(argv[2]);
    if (!setting) {
        return 3;
    }
    if (action == "get") {
        std::printf("%s\n", OneLine(EffectiveValue(store, *setting)).c_str());
        return 0;
    }
    // The value that is written and echoed is check.value from CheckSetting, not argv[3] itself.
    SettingCheck check = CheckSetting(*setting, argv[3]);
    if (!check.ok) {
        std::fprintf(stderr, "qova-cli config: %s\n", check.message.c_str());
        return 3;
    }
    // A program holding the store's lock gets a few seconds to let go; a value
    // still only in memory after that is not reported as set.
    if (!WriteSetting(store, *setting, check.value) || !store.Flush(std::chrono::seconds(5))) {
        std::fprintf(stderr, "qova-cli config: could not write to the settings store %s\n",
                     store.Path().c_str());
        return 1;
    }
    // A secret stays masked even in the confirmation of a set.
    std::string shown = setting->secret ? std::string("********") : OneLine(check.value);
    std::printf("%s = %s\n", setting->name, shown.c_str());
    return 0;
}

} // namespace qova::cli
