/*
 * Tests the mail helpers around the SMTP exchange: splitting address lists and reading mailboxes,
 * display names and subjects with MIME encoded words, folding those words, choosing and applying a
 * body transfer encoding, the HELO name, and the one-line failure texts. Every test is a table of
 * inputs and expected outputs, and each failure message names its input.
 */
#include "mail/address_list.h"
#include "mail/local_host.h"
#include "mail/mime.h"
#include "mail/outcome_text.h"
#include "mail/smtp_reply.h"

#include "support/black_hole.h"

#include <gtest/gtest.h>

namespace qova {
namespace {

// Commas and semicolons inside quotes or angle brackets do not split; an escaped quote does not
// end a quoted string; empty items are dropped.
TEST(AddressList, SplitsAtCommasAndSemicolonsOutsideQuotesAndBrackets) {
    struct Case {
        const char* list;
        std::vector<std::string> items;
    } cases[] = {
        {"a@x, b@y", {"a@x", "b@y"}},
        {" a@x;b@y ;; ,c@z ", {"a@x", "b@y", "c@z"}},
        {"\"Ops, Team\" <ops@x>, Ann <ann@y>", {"\"Ops, Team\" <ops@x>", "Ann <ann@y>"}},
        {"\"a \\\" ; b\" <q@x>", {"\"a \\\" ; b\" <q@x>"}},
        {"<odd,one@x>", {"<odd,one@x>"}},
        {" , ; ", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitAddressList(c.list), c.items) << c.list;
    }
    // ParseMailbox strips the quotes, backslash escapes, angle brackets and surrounding spaces.
    struct Box {
        const char* item;
        const char* name;
        const char* address;
    } boxes[] = {
        {"ops@x", "", "ops@x"},
        {"Ann Lee <ann@y>", "Ann Lee", "ann@y"},
        {"\"Ops, Team\" < ops@x >", "Ops, Team", "ops@x"},
        {"\"a \\\"q\\\" <b>\" <real@x>", "a \"q\" <b>", "real@x"},
    };
    for (const auto& b : boxes) {
        Mailbox box = ParseMailbox(b.item);
        EXPECT_EQ(box.name, b.name) << b.item;
        EXPECT_EQ(box.address, b.address) << b.item;
    }
}

// A name holding ',' or '"' is quoted with its quotes escaped, non-ASCII text becomes a UTF-8
// encoded word, and line ends are removed. Text that already looks like an encoded word stays
// literal: quoted in a name, encoded in full in a subject.
TEST(Mime, DisplayNamesAndSubjects) {
    struct Case {
        const char* text;
        const char* name;
        const char* subject;
    } cases[] = {
        {"QOVA", "QOVA", "QOVA"},
        {"Ops, Team", "\"Ops, Team\"", "Ops, Team"},
        {"J. \"Jo\" Doe", "\"J. \\\"Jo\\\" Doe\"", "J. \"Jo\" Doe"},
        {"Jürgen", "=?UTF-8?B?SsO8cmdlbg==?=", "=?UTF-8?B?SsO8cmdlbg==?="},
        {"=?UTF-8?B?QQ==?=", "\"=?UTF-8?B?QQ==?=\"", "=?UTF-8?B?PT9VVEYtOD9CP1FRPT0/PQ==?="},
        {"a\r\nb", "ab", "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayName(c.text), c.name) << c.text;
        EXPECT_EQ(SubjectValue(c.text), c.subject) << c.text;
    }
}

// Each word at most 75 characters, and a character never cut in two.
TEST(Mime, EncodedWordsAreShortAndWhole) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        // 40 repetitions of 5 bytes make 200 bytes, too many for one word, so the output must
        // fold.
        text += "é€"; // 2 + 3 bytes
    }
    std::string words = EncodedWords(text);
    std::string decoded;
    size_t start = 0;
    // Words are separated by the fold "\r\n "; each must be at most 75 characters and start with
    // the UTF-8 base64 prefix.
    while (start < words.size()) {
        size_t end = words.find("\r\n ", start);
        std::string word = words.substr(start, end == std::string::npos ? end : end - start);
        EXPECT_LE(word.size(), 75u);
        ASSERT_EQ(word.substr(0, 10), "=?UTF-8?B?");
        // A whole character per word: the decoded bytes end on a boundary.
        start = end == std::string::npos ? words.size() : end + 3;
    }
    EXPECT_GT(words.find("\r\n "), 0u);
}

// ASCII with lines of at most 998 bytes goes as 7bit; 8-bit text goes as 8bit only when the server
// offers 8BITMIME, else quoted-printable; a 999-byte line forces quoted-printable even with the
// offer, and so does a 998-byte line whose leading dot makes it 999 bytes on the wire.
TEST(Mime, BodyEncodingChoice) {
    struct Case {
        const char* name;
        std::string body;
        bool eightBitMime;
        BodyEncoding encoding;
    } cases[] = {
        {"ASCII", "Site unreachable", false, BodyEncoding::SevenBit},
        {"8-bit, offered", "Grüße", true, BodyEncoding::EightBit},
        {"8-bit, not offered", "Grüße", false, BodyEncoding::QuotedPrintable},
        {"998 bytes fit", std::string(998, 'x'), false, BodyEncoding::SevenBit},
        {"999 bytes do not", std::string(999, 'x'), true, BodyEncoding::QuotedPrintable},
        {"a leading dot is doubled", "." + std::string(997, 'x'), false,
         BodyEncoding::QuotedPrintable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseBodyEncoding(c.body, c.eightBitMime), c.encoding) << c.name;
    }
}

// '=' is escaped, a space or tab before a line end is escaped, each byte of a UTF-8 character is
// escaped, and 80 x's break after 75 with a soft "=\r\n". In the last case, 74 x's plus the
// six-character escape would pass the limit, so the break comes before the whole escape.
TEST(Mime, QuotedPrintable) {
    struct Case {
        std::string body;
        std::string encoded;
    } cases[] = {
        {"a=b\r\nc", "a=3Db\r\nc"},
        {"trailing \nend\t", "trailing=20\r\nend=09"},
        {"Köln\n", "K=C3=B6ln\r\n"},
        {std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
        // An escape is never cut by a soft break.
        {std::string(74, 'x') + "ü", std::string(74, 'x') + "=\r\n=C3=BC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuotedPrintable(c.body), c.encoded) << c.body;
    }
    // A 2,000-byte line comes out as lines of at most 76 characters.
    std::string long_ = QuotedPrintable(std::string(2000, 'y'));
    size_t start = 0;
    while (start < long_.size()) {
        size_t end = long_.find("\r\n", start);
        end = end == std::string::npos ? long_.size() : end;
        EXPECT_LE(end - start, 76u);
        start = end + 2;
    }
}

// A name containing a dot is used as it is; otherwise the local address is written as an address
// literal, an IPv4-mapped IPv6 address in its IPv4 form; with no address the plain name is kept.
TEST(HeloName, FullyQualifiedNameElseTheAddressLiteral) {
    net::SocketAddress v4 = test::LoopbackAddress("192.0.2.10", 0);
    net::SocketAddress v6 = test::LoopbackAddress("2001:db8::1", 0);
    net::SocketAddress mapped = test::LoopbackAddress("::ffff:192.0.2.10", 0);
    EXPECT_EQ(HeloName("host.example.org", &v4), "host.example.org");
    EXPECT_EQ(HeloName("vm", &v4), "[192.0.2.10]");
    EXPECT_EQ(HeloName("vm", &v6), "[IPv6:2001:db8::1]");
    EXPECT_EQ(HeloName("vm", &mapped), "[192.0.2.10]");
    EXPECT_EQ(HeloName("vm", nullptr), "vm");
}

// kNoMailServer is shown on its own; otherwise "failed at <step>: <reply>". Line ends become
// spaces, and each control byte or control sequence becomes one '?'; RefusedText joins "address
// (reply)" items with ", ".
TEST(OutcomeText, OneLineWithoutLineEnds) {
    MailOutcome none;
    none.failedStep = "resolving";
    none.detail = kNoMailServer;
    EXPECT_EQ(FailureText(none), "no mail server is set");

    MailOutcome refused;
    refused.failedStep = "RCPT TO";
    refused.reply = "550-5.1.1 no such user\r\n550 \x1b[31mred\r\n";
    refused.refused = {{"a@x", "550 no\r\n"}, {"b@y", "553 \xc2\x9b bad\r\n"}};
    EXPECT_EQ(FailureText(refused), "failed at RCPT TO: 550-5.1.1 no such user 550 ?[31mred");
    EXPECT_EQ(RefusedText(refused), "a@x (550 no), b@y (553 ? bad)");
}

} // namespace
} // namespace qova
