#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qova {

// One mailbox of an address field: an optional display name and the address.
struct Mailbox {
    std::string name;    // display name as the user wrote it, quotes removed
    std::string address; // the bare address, without angle brackets
};

// The items of an address field as the user typed it: separated by commas or
// semicolons, except inside double quotes or angle brackets, so that
// "Ops, Team" <ops@example.org> stays one item. Blank items are skipped and
// every item is trimmed.
std::vector<std::string> SplitAddressList(std::string_view list);

// "Ann <ann@example.org>", "\"Ops, Team\" <ops@example.org>" or a bare
// address. The address is what stands inside the angle brackets, else the
// whole item; outer blanks are trimmed and quotes round the name removed.
Mailbox ParseMailbox(std::string_view item);

} // namespace qova
