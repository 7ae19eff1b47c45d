#pragma once

#include "app/utf8_text.h"

#include "history/history_record.h"

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace qova {

class HistoryStore;

inline constexpr const char* kHistoryCsvHeader =
    "time,address,verdict,status,load_ms,namelookup_ms,connect_ms,appconnect_ms,"
    "starttransfer_ms,total_ms,reason_code,remote_ip";

// One record as a CSV line (no line end) under kHistoryCsvHeader.
std::string CsvLine(const HistoryRecord& record);
// One record as a JSON object with the CSV's names (and cert_days).
std::string JsonRecord(const HistoryRecord& record);

// Reads one CSV line as CsvLine writes it. Every field is checked, since the
// file may come from anywhere: none, with the reason in `why`, when it is bad.
std::optional<HistoryRecord> ParseCsvLine(std::string_view line, std::string& why);

struct ImportOutcome {
    size_t read = 0;     // records read from good lines
    size_t added = 0;    // of those, the ones the history did not have yet
    size_t bad = 0;      // lines skipped
    bool written = true; // false when the store refused a write; the rest was not read
};

// Merges a CSV file into the store in batches; a record of an address and time
// the store already has is skipped. Each bad line is told to `badLine` with its
// number and skipped.
ImportOutcome ImportCsv(std::istream& in, HistoryStore& store,
                        const std::function<void(size_t line, const std::string& why)>& badLine);

} // namespace qova
