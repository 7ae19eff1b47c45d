#pragma once

#include "engine/monitor_record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qova {

// What a notice tells. The test notice is the one the setup sends on request.
enum class NoticeKind { Alert, Warning, Recovery, Reminder, Certificate, Test };

// "alert", "warning", "recovery", "reminder", "certificate", "test".
const char* NoticeKindName(NoticeKind kind);
std::optional<NoticeKind> NoticeKindFromName(const std::string& name);

// One notice as every channel sees it: the same subject and text the mail
// carries, with the facts of the poll that caused it.
struct Notice {
    NoticeKind kind = NoticeKind::Alert;
    std::string address;
    std::string subject;
    std::string text;      // the mail's body
    std::string recipient; // the mail's recipient; other channels have their own
    std::int64_t utcMs = 0;
    std::string status;     // status code text, "" when the site did not answer
    std::string reasonCode; // ReasonCode of the probe, "" when it got an answer
    double loadMs = kNoLoadTime;
    // For a recovery: how long the site was down, when the start is known.
    std::optional<std::int64_t> downSeconds;
};

// "2026-12-12T14:05:09Z".
std::string IsoUtcTime(std::int64_t utcMs);

} // namespace qova
