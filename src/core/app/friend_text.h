#pragma once

#include <string>

namespace qova {

// The product's web page, where a friend can download QOVA.
inline constexpr const char* kProductPageAddress = "http://www.halvorind.com/qova/";

// The ready-made recommendation of Tell a friend: six paragraphs, one empty
// line between them, no line end after the last. The dialog shows it, and
// `qova-cli config list` too, while "LastFriendBody" is empty.
std::string DefaultFriendBody();

} // namespace qova
