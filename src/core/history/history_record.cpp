/*
 * Turns one poll's report into the record the history keeps, and gives the short cause text for a
 * failed record.
 */
#include "history/history_record.h"

#include "app/mask_password.h"
#include "app/text.h"
#include "engine/poll_report.h"

namespace qova {

HistoryRecord RecordOfPoll(const PollReport& report) {
    HistoryRecord record;
    record.utcMs = report.utcMs;
    // A control character would split the exported line it lands in.
    record.address = ReplaceControlCharacters(MaskPassword(report.address), '?');
    record.verdict = report.verdict;
    record.status = ReplaceControlCharacters(report.result.status, '?');
    // Any negative load time becomes -1, the value that Answered() and the CSV writer treat as no
    // answer.
    record.loadMs = report.result.loadTime >= 0 ? report.result.loadTime : -1.0;
    record.phases = report.result.phases;
    record.reasonCode = ReasonCode(report.result.reason);
    record.remoteIp = report.result.remoteIp;
    if (report.result.certificate) {
        record.certDaysLeft = report.result.certificate->daysLeft;
    }
    return record;
}

// A 200 status falls through to the reason code; an empty status with an empty reason code gives
// "unreachable".
std::string CauseOf(const HistoryRecord& record) {
    if (!record.status.empty() && record.status != "200") {
        return record.status;
    }
    if (!record.reasonCode.empty()) {
        return record.reasonCode;
    }
    return "unreachable";
}

} // namespace qova
