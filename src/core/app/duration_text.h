#pragma once

#include <cstdint>
#include <string>

namespace qova {

// A span of time as people say it, to the two largest units that matter:
// "45 s", "12 min", "3 h 5 min", "2 d 4 h". A negative span reads as "0 s".
std::string DurationText(std::int64_t seconds);

} // namespace qova
