#pragma once

#include <string>
#include <string_view>

namespace qova {

// Every mail is text/plain in UTF-8; these put the user's text into the forms
// that every mail server passes on and every reader shows as written.

bool HasEightBit(std::string_view text);

// RFC 2047 encoded words ("=?UTF-8?B?...?="), each at most 75 characters and
// never splitting a UTF-8 sequence, folded onto continuation lines.
std::string EncodedWords(std::string_view text);

// A display name for From or To: as typed when it is plain words, in double
// quotes when it holds a comma, a dot or another special character, and as
// encoded words when it holds 8-bit bytes. Control characters are dropped.
std::string DisplayName(std::string_view name);

// A Subject value: as typed, or as encoded words when it holds 8-bit bytes,
// text that would read as an encoded word, or more than a line can carry.
// Control characters are dropped.
std::string SubjectValue(std::string_view subject);

enum class BodyEncoding { SevenBit, EightBit, QuotedPrintable };

// 7bit for plain ASCII in short lines; 8bit for 8-bit text where the server
// takes it (8BITMIME) and every line fits; quoted-printable otherwise, which
// also wraps lines longer than SMTP's 998 bytes with soft breaks.
BodyEncoding ChooseBodyEncoding(std::string_view body, bool eightBitMime);
const char* TransferEncodingName(BodyEncoding encoding);

// Quoted-printable (RFC 2045) with CR LF line ends and lines of at most 76
// characters.
std::string QuotedPrintable(std::string_view body);

} // namespace qova
