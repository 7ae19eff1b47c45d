/*
 * Copies global settings from the store into a monitor record, and each read falls back on the
 * settings table's default for its name. The full start-up load takes the interval, the last
 * address, the mail and log settings and the per-address starting values. The mail load in turn
 * takes the probe and alerting settings, so one call before a poll refreshes all of them. At
 * start, empty log paths are replaced by files in the given folder and written back; this is the
 * only write the code here makes.
 */
#include "app/record_settings.h"

#include "app/settings_store.h"
#include "app/settings_table.h"
#include "engine/monitor_record.h"

namespace qova {
namespace {

// A name missing from the settings table reads with 0 as its default.
int Int(const SettingsStore& store, const char* name) {
    const SettingDefinition* setting = FindSetting(name);
    return store.GetProfileInt(kSettingsSection, name, setting ? setting->intDefault : 0);
}

// A name missing from the settings table reads with an empty default.
std::string Text(const SettingsStore& store, const char* name) {
    const SettingDefinition* setting = FindSetting(name);
    return store.GetProfileString(kSettingsSection, name, setting ? setting->textDefault : "");
}

// Only at start: a path the user emptied while the program ran stays empty
// until then, and its entries wait in memory as for a file that cannot be opened.
std::string LogPath(SettingsStore& store, const char* name, const std::string& fallback) {
    std::string path = Text(store, name);
    // An empty path is replaced and stored, so later reads of that name see the fallback too.
    if (path.empty()) {
        path = fallback;
        store.WriteProfileString(kSettingsSection, name, path);
    }
    return path;
}

} // namespace

void LoadAlertingSettings(MonitorRecord& record, const SettingsStore& store) {
    record.confirmCount = Int(store, "ConfirmCount");
    record.recheckSeconds = Int(store, "RecheckSeconds");
    record.recoverCount = Int(store, "RecoverCount");
    record.remindHours = Int(store, "RemindHours");
    record.referenceUrl = Text(store, "ReferenceURL");
    record.desktopNotify = Int(store, "DesktopNotify");
    record.webhookUrl = Text(store, "WebhookURL");
    record.webhookFormat = Text(store, "WebhookFormat");
}

void LoadRecordSettings(MonitorRecord& record, SettingsStore& store, const std::string& logFolder) {
    record.interval = Int(store, "Interval");
    record.addressText = Text(store, "LastURL");
    // Set only here, at start; the running loads below never touch it.
    record.setupPromptPending = true;
    record.hideAtStart = Int(store, "Hid");

    // This also reads the probe and alerting settings, through LoadMailSettings.
    LoadMailSettings(record, store);

    // The stored paths are read first and then overwritten by LogPath. Reversing the two would put
    // empty paths back over the defaults.
    LoadLogSettings(record, store);
    record.accessLogPath = LogPath(store, "AccessLogFile", logFolder + "/access.log");
    record.errorLogPath = LogPath(store, "ErrorLogFile", logFolder + "/error.log");

    // The per-address statistics start at their "none yet" values, and the chart starts with a
    // fixed scale of 10.0.
    record.allTimeMin = kNoLoadTime;
    record.allTimeMax = kNoLoadTime;
    record.chartScaleMax = 10.0;
}

void LoadLogSettings(MonitorRecord& record, const SettingsStore& store) {
    record.doAccessLog = Int(store, "DoAccessLog");
    record.doErrorLog = Int(store, "DoErrorLog");
    // These paths are taken as stored, even when empty, unlike the start-up load.
    record.accessLogPath = Text(store, "AccessLogFile");
    record.errorLogPath = Text(store, "ErrorLogFile");
}

void LoadMailSettings(MonitorRecord& record, const SettingsStore& store) {
    record.smtpName = Text(store, "SMTPName");
    record.returnAddress = Text(store, "SMTPEmail");
    record.smtpUsername = Text(store, "SMTPUsername");
    record.smtpPassword = Text(store, "SMTPPassword");
    record.smtpServer = Text(store, "SMTP");
    record.smtpAuth = Int(store, "SMTPAuth");
    record.alertRecipient = Text(store, "SMTPAlert");
    record.recoveryRecipient = Text(store, "SMTPRecovery");
    record.slowThreshold = Int(store, "SMTPWarn");
    // The probe's and the alerting settings are read with the mail's, before
    // every poll, so that a change made by another program counts at once.
    record.probeTimeout = Int(store, "ProbeTimeout");
    record.certWarnDays = Int(store, "CertWarnDays");
    // Calling this from the mail load gives a running engine fresh alerting values at every poll.
    LoadAlertingSettings(record, store);
}

} // namespace qova
