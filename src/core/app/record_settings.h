#pragma once

#include <string>

namespace qova {

class SettingsStore;
struct MonitorRecord;

// Window start's reading of the global settings into the record: the interval
// and the last address, the mail and log settings with their defaults, the
// per-address values at "none yet", and the first-poll prompt armed. An empty
// log path becomes `logFolder` + "/access.log" or "/error.log", and that path is
// stored, so that the log viewer and the next start find the same file.
// The alerting settings alone (confirmation, reminders, reference address,
// desktop notifications, webhook), for a running engine to take over.
void LoadAlertingSettings(MonitorRecord& record, const SettingsStore& store);

void LoadRecordSettings(MonitorRecord& record, SettingsStore& store, const std::string& logFolder);

// The log switches and paths as stored, an empty path kept empty: what the log
// settings dialog's OK takes effect with while the program runs.
void LoadLogSettings(MonitorRecord& record, const SettingsStore& store);

// The nine mail settings alone, as stored now; a running monitor takes them
// before every poll, so a change from another program counts at once.
void LoadMailSettings(MonitorRecord& record, const SettingsStore& store);

} // namespace qova
