/*
 * Writes history records as CSV lines or JSON objects and reads them back. ParseCsvLine splits a
 * line into fields, checks each field's format and length, and masks the address's password.
 * ImportCsv reads a stream line by line, skips the header and blank lines, reports bad lines
 * through a callback, and writes good records to the store in batches of 5000. It stops at the
 * first batch the store refuses.
 */
#include "history/history_csv.h"

#include "app/mask_password.h"
#include "app/text.h"
#include "history/history_store.h"
#include "history/history_time.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace qova {
namespace {

// The number of columns in kHistoryCsvHeader.
constexpr size_t kFields = 12;
constexpr size_t kImportBatch = 5000;
constexpr size_t kMaxAddress = 2048;
constexpr size_t kMaxShortField = 64;

// A whole number is written without decimals and any other value with three: 12 becomes "12" and
// 12.5 becomes "12.500".
std::string Number(double value) {
    char text[40];
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        std::snprintf(text, sizeof text, "%.3f", value);
    }
    return text;
}

// Quoted only when it has to be: a comma, a quote or a blank at either end.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + "\"";
}

// Splits one line, unquoting quoted fields and turning doubled quotes into single quotes: `a,"b
// ""c""",` gives a, b "c" and an empty last field. It fails on an unclosed quote, text after a
// closing quote, or a quote inside an unquoted field.
bool SplitCsv(std::string_view line, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    size_t i = 0;
    for (;;) {
        field.clear();
        if (i < line.size() && line[i] == '"') {
            ++i;
            for (;;) {
                if (i >= line.size()) {
                    return false; // the quote never closed
                }
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (i < line.size() && line[i] != ',') {
                return false;
            }
        } else {
            size_t end = line.find(',', i);
            if (end == std::string_view::npos) {
                end = line.size();
            }
            field.assign(line.substr(i, end - i));
            if (field.find('"') != std::string::npos) {
                return false;
            }
            i = end;
        }
        fields.push_back(field);
        if (i >= line.size()) {
            return true;
        }
        ++i; // the comma
    }
}

// Accepts only a complete, finite number from 0 up to but not including 1e9, so a negative or
// oversized time is rejected.
bool ParseNumber(const std::string& text, double& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value) &&
           value >= 0 && value < 1e9;
}

bool Printable(const std::string& text, size_t limit) {
    return text.size() <= limit && !HasControlCharacter(text);
}

} // namespace

// A load time is written only when the site answered; otherwise the field is left empty, and
// reading it back keeps loadMs at -1.
std::string CsvLine(const HistoryRecord& r) {
    std::string line = IsoUtc(r.utcMs, true);
    line += ',' + CsvField(r.address);
    line += ',' + std::string(VerdictName(r.verdict));
    line += ',' + CsvField(r.status);
    line += ',' + (r.Answered() ? Number(r.loadMs) : std::string());
    for (double phase : {r.phases.namelookupMs, r.phases.connectMs, r.phases.appconnectMs,
                         r.phases.starttransferMs, r.phases.totalMs}) {
        line += ',' + Number(phase);
    }
    line += ',' + CsvField(r.reasonCode);
    line += ',' + CsvField(r.remoteIp);
    return line;
}

// Uses the CSV's column names plus cert_days; a missing load time or certificate day count is
// written as null.
std::string JsonRecord(const HistoryRecord& r) {
    std::string json = "{\"time\":" + JsonString(IsoUtc(r.utcMs, true));
    json += ",\"address\":" + JsonString(r.address);
    json += ",\"verdict\":" + JsonString(VerdictName(r.verdict));
    json += ",\"status\":" + JsonString(r.status);
    json += ",\"load_ms\":" + (r.Answered() ? Number(r.loadMs) : std::string("null"));
    json += ",\"namelookup_ms\":" + Number(r.phases.namelookupMs);
    json += ",\"connect_ms\":" + Number(r.phases.connectMs);
    json += ",\"appconnect_ms\":" + Number(r.phases.appconnectMs);
    json += ",\"starttransfer_ms\":" + Number(r.phases.starttransferMs);
    json += ",\"total_ms\":" + Number(r.phases.totalMs);
    json += ",\"reason_code\":" + JsonString(r.reasonCode);
    json += ",\"remote_ip\":" + JsonString(r.remoteIp);
    json += ",\"cert_days\":" +
            (r.certDaysLeft ? std::to_string(*r.certDaysLeft) : std::string("null"));
    return json + "}";
}

std::optional<HistoryRecord> ParseCsvLine(std::string_view line, std::string& why) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::vector<std::string> f;
    if (!SplitCsv(line, f)) {
        why = "a quoted field is not closed";
        return std::nullopt;
    }
    if (f.size() != kFields) {
        why = std::to_string(f.size()) + " fields, not " + std::to_string(kFields);
        return std::nullopt;
    }
    HistoryRecord r;
    auto time = ParseIsoUtc(f[0]);
    if (!time) {
        why = "the time is not an ISO 8601 UTC time";
        return std::nullopt;
    }
    r.utcMs = *time;
    // Masked again on the way in, since an imported file may hold a password in plain text.
    if (f[1].empty() || !Printable(f[1], kMaxAddress)) {
        why = "the address is empty, too long or has a control character";
        return std::nullopt;
    }
    r.address = MaskPassword(f[1]);
    auto verdict = VerdictFromName(f[2]);
    if (!verdict) {
        why = "unknown verdict";
        return std::nullopt;
    }
    r.verdict = *verdict;
    if (!Printable(f[3], kMaxShortField)) {
        why = "the status is too long or has a control character";
        return std::nullopt;
    }
    r.status = f[3];
    if (!f[4].empty() && !ParseNumber(f[4], r.loadMs)) {
        why = "load_ms is not a number of milliseconds";
        return std::nullopt;
    }
    double* phases[] = {&r.phases.namelookupMs, &r.phases.connectMs, &r.phases.appconnectMs,
                        &r.phases.starttransferMs, &r.phases.totalMs};
    for (size_t i = 0; i < 5; ++i) {
        // An empty phase field keeps that phase's default value.
        if (!f[5 + i].empty() && !ParseNumber(f[5 + i], *phases[i])) {
            why = "a phase time is not a number of milliseconds";
            return std::nullopt;
        }
    }
    if (!Printable(f[10], kMaxShortField) || !Printable(f[11], kMaxShortField)) {
        why = "the reason code or remote IP is too long or has a control character";
        return std::nullopt;
    }
    r.reasonCode = f[10];
    r.remoteIp = f[11];
    return r;
}

// Blank lines and a header on the first line are skipped without counting as bad.
ImportOutcome ImportCsv(std::istream& in, HistoryStore& store,
                        const std::function<void(size_t line, const std::string& why)>& badLine) {
    ImportOutcome outcome;
    std::vector<HistoryRecord> batch;
    // After a refused write, the batch is kept and reading stops; `added` counts only the records
    // the store reported as new.
    auto flush = [&] {
        if (batch.empty()) {
            return true;
        }
        auto added = store.Write(batch);
        if (!added) {
            outcome.written = false;
            return false;
        }
        outcome.added += *added;
        batch.clear();
        return true;
    };
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string_view text = line;
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        if ((number == 1 && text == kHistoryCsvHeader) || text.empty()) {
            continue;
        }
        std::string why;
        if (auto record = ParseCsvLine(text, why)) {
            batch.push_back(std::move(*record));
            ++outcome.read;
        } else {
            ++outcome.bad;
            badLine(number, why);
        }
        // Checked after every line, so the store never receives more than kImportBatch records at
        // once.
        if (batch.size() >= kImportBatch && !flush()) {
            return outcome;
        }
    }
    // The last partial batch; a refusal here sets `written` to false.
    flush();
    return outcome;
}

} // namespace qova
