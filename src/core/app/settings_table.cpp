/*
 * Holds the table of global settings, with their kinds, defaults and help texts, and the checks
 * that turn a typed value into one fit to store. A typed value goes through CheckSetting, which
 * parses integers and flags, applies ranges by name, trims and validates texts, and returns the
 * normalized text. WriteSetting then stores that text as an int or a string. ReadSetting and
 * SettingIsStored read back through the store, with the table's defaults as fallbacks. Names match
 * without regard to ASCII letter case, as the store matches them.
 */
#include "app/settings_table.h"

#include "app/alerting_settings.h"
#include "app/settings_store.h"
#include "app/text.h"
#include "mail/address_list.h"
#include "mail/smtp_settings.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>

namespace qova {
namespace {

using T = SettingType;

// Interval bounds: the arrows never go below one minute, and the poll timer
// holds at most 35791 minutes in milliseconds.
constexpr int kMinInterval = 1;
// At 35791 minutes, the interval is 2,147,460,000 ms, just under INT_MAX (2,147,483,647).
constexpr int kMaxInterval = 35791;
// Upper bounds that CheckSetting applies by name, quoted in its refusal messages.
constexpr int kMaxThreshold = 999999;
constexpr int kMaxHistoryDays = 36500;
constexpr int kMaxProbeTimeout = 3600;
constexpr int kMaxCertWarnDays = 3650;

// New settings are added as rows; the count follows from them.
const SettingDefinition kTable[] = {
    {"SMTP", T::Text, 0, "", nullptr, "outgoing mail server: host, host:port or [IPv6]:port"},
    {"SMTPAlert", T::Text, 0, "", nullptr, "recipient of alerts and slow-response warnings"},
    {"SMTPRecovery", T::Text, 0, "", nullptr, "recipient of recovery notices"},
    {"SMTPEmail", T::Text, 0, "", nullptr, "return address, the sender of every notice"},
    {"SMTPName", T::Text, 0, "QOVA", nullptr, "display name of the sender"},
    {"SMTPWarn", T::Integer, 10000, "", nullptr,
     "slow-response threshold in milliseconds (0 to 999999)"},
    {"SMTPAuth", T::Flag, 0, "", nullptr, "the server requires authentication (0 or 1)"},
    {"SMTPUsername", T::Text, 0, "", nullptr, "user name for an authenticating server"},
    {"SMTPPassword", T::Text, 0, "", nullptr, "password for an authenticating server", true},
    {"ConfirmCount", T::Integer, 1, "", nullptr,
     "failed polls in a row before an alert is sent (1 to 10)"},
    {"RecheckSeconds", T::Integer, 15, "", nullptr,
     "seconds to the next poll while a failure or recovery is not confirmed (5 to 600)"},
    {"RecoverCount", T::Integer, 1, "", nullptr,
     "good polls in a row before a recovery is sent (1 to 10)"},
    {"RemindHours", T::Integer, 0, "", nullptr,
     "hours between \"Still down\" reminders while a site is down (0 = never, up to 8760)"},
    {"ReferenceURL", T::Text, 0, "", nullptr,
     "address probed when a poll fails, to tell our own network down from the site's (\"\": off)"},
    {"DesktopNotify", T::Flag, 1, "", nullptr, "show notices as desktop notifications (0 or 1)"},
    {"WebhookURL", T::Text, 0, "", nullptr,
     "http(s) address every notice is POSTed to (\"\": off)"},
    {"WebhookFormat", T::Text, 0, "json", nullptr, "form of the webhook POST: json or text"},
    {"Interval", T::Integer, 15, "", nullptr, "minutes between polls"},
    {"LastURL", T::Text, 0, "", nullptr, "the address the next start opens with"},
    {"DoAccessLog", T::Flag, 1, "", nullptr, "write the access log (0 or 1)"},
    {"DoErrorLog", T::Flag, 1, "", nullptr, "write the error log (0 or 1)"},
    {"AccessLogFile", T::Text, 0, "", "<log folder>/access.log",
     "path of the access log; set empty, entries wait in memory until the next start "
     "brings back the default"},
    {"ErrorLogFile", T::Text, 0, "", "<log folder>/error.log",
     "path of the error log; set empty, entries wait in memory until the next start "
     "brings back the default"},
    {"NumOpen", T::Integer, 0, "", nullptr, "instances running now (kept by the program)"},
    {"LocX", T::Integer, -32, "", nullptr, "left edge of the window"},
    {"LocY", T::Integer, -32, "", nullptr, "top edge of the window"},
    {"AOT", T::Flag, 0, "", nullptr, "window always on top (0 or 1)"},
    {"ViewDetails", T::Flag, 1, "", nullptr, "window shows the statistics (0 or 1)"},
    {"Hid", T::Integer, 0, "", nullptr,
     "not 0: the window starts hidden, in the tray (the program never writes it)"},
    {"LastFriendFrom", T::Text, 0, "", "the value of SMTPEmail", "last sender of Tell a friend"},
    {"LastFriendSubject", T::Text, 0, "Check out QOVA!", nullptr, "last subject of Tell a friend"},
    {"LastFriendBody", T::Text, 0, "", "the built-in recommendation", "last body of Tell a friend"},
    {"ProbeTimeout", T::Integer, 60, "", nullptr,
     "time limit of one probe in seconds (1 to 3600); a slow site gets its threshold plus 10 s"},
    {"CertWarnDays", T::Integer, 14, "", nullptr,
     "certificate notice when an https site's certificate has this many days left or fewer "
     "(0 = off)"},
};

// The dialogs' messages for a blank mail field.
const char* BlankMessage(std::string_view name) {
    // Only these four fields refuse an empty value; they are also the ones CheckSetting trims.
    if (name == "SMTPAlert") {
        return "Please enter an email address for the recipient of QOVA alerts.";
    }
    if (name == "SMTPRecovery") {
        return "Please enter an email address for the recipient of QOVA recovery notices.";
    }
    if (name == "SMTPEmail") {
        return "Please enter a return email address in case some notices are undeliverable.";
    }
    if (name == "SMTP") {
        return "Please enter the host name or IP of your SMTP server, if you do not know it, "
               "consult your system administrator.";
    }
    // Null means an empty value is allowed for this name.
    return nullptr;
}

// For "  ab \n", first is 2 and the last non-blank is 3, giving a length of 2: "ab". Text made
// only of blanks gives an empty string.
std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool HasControlCharacter(const std::string& text, bool allowLineEnds) {
    return std::any_of(text.begin(), text.end(), [allowLineEnds](char c) {
        // Tab counts with the line ends, so a body that is allowed line ends may also hold tabs.
        bool lineEnd = c == '\r' || c == '\n' || c == '\t';
        return IsControlCharacter(c) && !(allowLineEnds && lineEnd);
    });
}

// A refusal carries no value, only the message shown to the user.
SettingCheck Refuse(std::string message) {
    return {false, {}, std::move(message)};
}

// RangeMessage(1, 3600) reads "Please enter an integer between 1 and 3600."
std::string RangeMessage(int low, int high) {
    return "Please enter an integer between " + std::to_string(low) + " and " +
           std::to_string(high) + ".";
}

} // namespace

// The span covers every row, so callers such as a settings listing see new rows without a separate
// count.
std::span<const SettingDefinition> SettingsTable() {
    return kTable;
}

const SettingDefinition* FindSetting(std::string_view name) {
    for (const SettingDefinition& setting : kTable) {
        std::string_view own(setting.name);
        // Sizes are compared first so that strncasecmp never reads past the shorter name. The
        // first matching row wins.
        if (own.size() == name.size() && ::strncasecmp(own.data(), name.data(), own.size()) == 0) {
            return &setting;
        }
    }
    return nullptr;
}

std::optional<int> ParseWholeNumber(std::string_view text) {
    std::string copy(text);
    // This prefilter rejects blanks, which strtoll would otherwise skip, and it rejects empty
    // text.
    if (copy.empty() || copy.find_first_not_of("+-0123456789") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(copy.c_str(), &end, 10);
    // The end check refuses text like "1-2", where strtoll stops at the "-". The bounds refuse
    // "3000000000", which fits a long long but not an int.
    if (errno != 0 || end == copy.c_str() || *end != '\0' || value < INT_MIN || value > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Returns either acceptance with the text to store, or a refusal with the message to show.
SettingCheck CheckSetting(const SettingDefinition& setting, const std::string& value) {
    std::string_view name(setting.name);
    // Flags and integers share one path: parse, then the bounds for the kind, then the bounds for
    // the name.
    if (setting.type != SettingType::Text) {
        std::optional<int> number = ParseWholeNumber(value);
        if (!number) {
            return Refuse(setting.type == SettingType::Flag ? "Please enter 0 or 1."
                                                            : "Please enter an integer.");
        }
        if (setting.type == SettingType::Flag && *number != 0 && *number != 1) {
            return Refuse("Please enter 0 or 1.");
        }
        if (name == "SMTPWarn" && (*number < 0 || *number > kMaxThreshold)) {
            return Refuse(RangeMessage(0, kMaxThreshold));
        }
        if (name == "Interval" && (*number < kMinInterval || *number > kMaxInterval)) {
            return Refuse(RangeMessage(kMinInterval, kMaxInterval));
        }
        if (name == "HistoryDays" && (*number < 0 || *number > kMaxHistoryDays)) {
            return Refuse(RangeMessage(0, kMaxHistoryDays));
        }
        if (name == "ProbeTimeout" && (*number < 1 || *number > kMaxProbeTimeout)) {
            return Refuse(RangeMessage(1, kMaxProbeTimeout));
        }
        if (name == "CertWarnDays" && (*number < 0 || *number > kMaxCertWarnDays)) {
            return Refuse(RangeMessage(0, kMaxCertWarnDays));
        }
        // Ranges for the alerting settings come from their own module. A name that has none skips
        // this check.
        if (auto range = AlertingRange(name);
            range && (*number < range->first || *number > range->second)) {
            return Refuse(RangeMessage(range->first, range->second));
        }
        // The stored text is the parsed number, not the input, so "+007" becomes "7".
        return {true, std::to_string(*number), {}};
    }

    // The dialogs trim the addresses, the server and the sender name, and
    // nothing else: a password may well begin with a blank.
    const char* blank = BlankMessage(name);
    // Anything not trimmed is kept byte for byte, including leading and trailing blanks.
    bool trimmed = blank || name == "SMTPName" || IsAlertingText(name);
    std::string text = trimmed ? Trim(value) : value;
    // Only the Tell a friend body may hold line ends and tabs, since it is multi-line text.
    if (HasControlCharacter(text, name == "LastFriendBody")) {
        return Refuse("Please enter the text without control characters.");
    }
    // A recipient field may list several addresses; one of separators alone is blank.
    bool list = name == "SMTPAlert" || name == "SMTPRecovery";
    // A recipient list made only of separators splits into nothing and is refused like an empty
    // field.
    if (blank && (text.empty() || (list && SplitAddressList(text).empty()))) {
        return Refuse(blank);
    }
    if (name == "SMTP" && !ParseSmtpServer(text).valid) {
        return Refuse(kSmtpServerFormMessage);
    }
    // An empty sender name is not refused but replaced with the table's default for SMTPName.
    if (text.empty() && name == "SMTPName") {
        text = "QOVA";
    }
    // Alerting text settings get their own validation. A null refusal means the text passes.
    if (const char* refusal = AlertingTextRefusal(name, text)) {
        return Refuse(refusal);
    }
    return {true, text, {}};
}

std::string ReadSetting(const SettingsStore& store, const SettingDefinition& setting) {
    if (setting.type == SettingType::Text) {
        // The table's text default is returned when the name is absent.
        return store.GetProfileString(kSettingsSection, setting.name, setting.textDefault);
    }
    // Integers and flags come back as decimal text, so an absent Interval reads "15".
    return std::to_string(store.GetProfileInt(kSettingsSection, setting.name, setting.intDefault));
}

bool SettingIsStored(const SettingsStore& store, const SettingDefinition& setting) {
    // The store answers only with a value or the caller's default: a value that
    // reads back differently under two different defaults is not there.
    if (setting.type == SettingType::Text) {
        // Two distinct defaults are needed because a stored value could equal either one alone. If
        // "\x01" is stored, the first read matches its default, but the second read returns
        // "\x01", not "\x02", so the value counts as stored.
        std::string a = store.GetProfileString(kSettingsSection, setting.name, "\x01");
        return a != "\x01" ||
               store.GetProfileString(kSettingsSection, setting.name, "\x02") != "\x02";
    }
    int a = store.GetProfileInt(kSettingsSection, setting.name, INT_MIN);
    // A stored INT_MIN passes through the second read, which returns INT_MIN rather than INT_MAX.
    return a != INT_MIN || store.GetProfileInt(kSettingsSection, setting.name, INT_MAX) != INT_MAX;
}

bool WriteSetting(SettingsStore& store, const SettingDefinition& setting,
                  const std::string& checkedValue) {
    if (setting.type == SettingType::Text) {
        return store.WriteProfileString(kSettingsSection, setting.name, checkedValue);
    }
    // Expects text already passed by CheckSetting. Text that does not parse writes nothing and
    // returns false.
    std::optional<int> number = ParseWholeNumber(checkedValue);
    return number && store.WriteProfileInt(kSettingsSection, setting.name, *number);
}

} // namespace qova
