#pragma once

#include <string>
#include <string_view>

namespace qova {

// A server's text made safe for a terminal: every control character, C0 or
// C1 (also when UTF-8-encoded, U+0080..U+009F) and every byte that is not
// valid UTF-8 becomes "?", so that a hostile site cannot send escape
// sequences to the user's terminal.
std::string TerminalText(std::string_view text);

// `text` as a JSON string literal, quotes included. Line feed, carriage
// return and tab get their short escapes, other control characters (C0, DEL
// and C1) \u escapes, and invalid UTF-8 becomes U+FFFD.
std::string JsonString(std::string_view text);

// The length of the valid UTF-8 sequence at `text[i]`, or 0 when there is
// none (a stray byte, an overlong form, a surrogate, past U+10FFFF).
size_t Utf8SequenceLength(std::string_view text, size_t i);

} // namespace qova
