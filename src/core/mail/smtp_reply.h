#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qova {

// Length of the first whole reply at the start of `received`: every line up to
// and including the first one that is not a continuation ("250-..."). 0 while
// that line has not fully arrived. Lines end in LF, with or without CR.
size_t WholeReplyLength(std::string_view received);

// The three-digit code a reply begins with, or 0 when it begins otherwise.
// Only the first line counts: "250-first\r\n250 last\r\n" has code 250.
int ReplyCode(std::string_view reply);

// A reply as one line for a terminal or a window: each line's end removed, the
// lines joined by a blank, and every other control character (C1 ones written
// in UTF-8 included) shown as "?", so a server cannot send escape sequences.
std::string ReplyLine(std::string_view reply);

// What an EHLO reply offers that the client can use.
struct EhloOffer {
    bool startTls = false;
    bool authPlain = false;
    bool authLogin = false;
    bool eightBitMime = false;
};
EhloOffer ParseEhloOffer(std::string_view reply);

} // namespace qova
