#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qova {

// The checks of the alerting settings, shared by `config set` and the email
// setup's "Alerting" group.

// The allowed range of an integer alerting setting (ConfirmCount, RecheckSeconds,
// RecoverCount, RemindHours); nothing for any other name.
std::optional<std::pair<int, int>> AlertingRange(std::string_view name);

// ReferenceURL, WebhookURL and WebhookFormat: trimmed, and checked below.
bool IsAlertingText(std::string_view name);

// Why a trimmed alerting text cannot be stored, or null when it can: the two
// addresses must be empty (off) or http(s) addresses, the format json or text.
const char* AlertingTextRefusal(std::string_view name, const std::string& text);

// http:// or https:// (any letter case) followed by a host, with no blank or
// control character anywhere.
bool IsHttpUrl(const std::string& url);

} // namespace qova
