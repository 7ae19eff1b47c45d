#pragma once

#include "app/mask_password.h"

#include <string>
#include <string_view>

namespace qova {

// Appends `value` as the inside of a quoted label value: backslash, quote and
// line feed escaped; other control characters and bytes that are not UTF-8
// become "?", since one bad byte would make a scraper drop the whole page.
void AppendLabelValue(std::string& out, std::string_view value);

// Appends a sample value in the shortest form that reads back as the same number.
void AppendNumber(std::string& out, double value);

} // namespace qova
