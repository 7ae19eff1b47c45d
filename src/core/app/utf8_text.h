#pragma once

#include <string>
#include <string_view>

namespace qova {

// A server's text made safe for a terminal: every control character, C0 or
// C1 (also when UTF-8-encoded, U+0080..U+009F) and every byte that is not
// valid UTF-8 becomes "?", so that a hostile site cannot send escape
// sequences to the user's terminal.
std::string TerminalText(std::string_view text);

// `text` as a JSON string literal, quotes included. Control characters
// (C0, DEL and C1) are written as \u escapes, invalid UTF-8 as U+FFFD.
std::string JsonString(std::string_view text);

} // namespace qova
