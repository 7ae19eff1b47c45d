#pragma once

#include <string>
#include <string_view>

namespace qova {

// The address as a metric label shows it: a password in the address becomes
// "***" ("user:pass@host" -> "user:***@host"), so a scrape never hands it out.
std::string MaskPassword(std::string_view address);

// Appends `value` as the inside of a quoted label value: backslash, quote and
// line feed escaped; other control characters and bytes that are not UTF-8
// become "?", since one bad byte would make a scraper drop the whole page.
void AppendLabelValue(std::string& out, std::string_view value);

// Appends a sample value in the shortest form that reads back as the same number.
void AppendNumber(std::string& out, double value);

} // namespace qova
