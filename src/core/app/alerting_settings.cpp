/*
 * Checks for the alerting settings: the integer range allowed for each name, which names are text,
 * and why a text is refused.
 */
#include "app/alerting_settings.h"

#include "app/text.h"

namespace qova {

std::optional<std::pair<int, int>> AlertingRange(std::string_view name) {
    if (name == "ConfirmCount" || name == "RecoverCount") {
        return std::pair{1, 10};
    }
    if (name == "RecheckSeconds") {
        return std::pair{5, 600};
    }
    if (name == "RemindHours") {
        // Unlike the counts and seconds, 0 is allowed here.
        return std::pair{0, 8760};
    }
    return std::nullopt;
}

bool IsAlertingText(std::string_view name) {
    return name == "ReferenceURL" || name == "WebhookURL" || name == "WebhookFormat";
}

const char* AlertingTextRefusal(std::string_view name, const std::string& text) {
    if ((name == "ReferenceURL" || name == "WebhookURL") && !text.empty() && !IsHttpUrl(text)) {
        return "Please enter an address that begins with http:// or https://, or nothing to "
               "turn it off.";
    }
    // The match is exact, so "JSON" is refused.
    if (name == "WebhookFormat" && text != "json" && text != "text") {
        return "Please enter json or text.";
    }
    return nullptr;
}

bool IsHttpUrl(const std::string& url) {
    size_t hostStart = StartsWithNoCase(url, "http://")    ? 7
                       : StartsWithNoCase(url, "https://") ? 8
                                                           : 0;
    if (hostStart == 0 || url.size() == hostStart || url[hostStart] == '/') {
        return false;
    }
    // The whole text is scanned, scheme included.
    for (char c : url) {
        if (IsControlCharacter(c) || c == ' ') {
            return false;
        }
    }
    return true;
}

} // namespace qova
