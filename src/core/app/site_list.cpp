/*
 * Turns the text of a sites file into the list of addresses to watch plus the lines left out.
 * ReadSiteList loads the whole file in binary mode, within a size limit, and hands it to
 * ParseSiteList. ParseSiteList walks the text line by line, trims each line, skips blanks and "#"
 * comments, checks the rest with Problem and drops repeats. Every rejected line keeps its number,
 * counted from 1, and a reason.
 */
#include "app/site_list.h"

#include "app/address_history.h"
#include "app/text.h"
#include "engine/probe.h"

#include <cctype>
#include <fstream>
#include <map>

namespace qova {
namespace {

// A sites file is a few thousand lines at most; anything far larger is not one.
constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;

// Returns the reason an address is refused, or an empty string when it passes. The checks run in
// this order, so an address with both a space and a control character is reported for the control
// character.
std::string Problem(std::string_view address) {
    if (HasControlCharacter(address)) {
        return "a control character in the address";
    }
    for (char c : address) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            return "more than one word: one address per line";
        }
    }
    // An address without "://" skips the scheme test and is judged by SplitAddress alone.
    size_t scheme = address.find("://");
    if (scheme != std::string_view::npos && !StartsWithNoCase(address, "http://") &&
        !StartsWithNoCase(address, "https://")) {
        return "not an http:// or https:// address";
    }
    if (!SplitAddress(std::string(address)).valid) {
        return "not a web address";
    }
    return "";
}

} // namespace

SiteList ParseSiteList(std::string_view text) {
    SiteList list;
    std::map<std::string, int> seen;
    int number = 0;
    while (!text.empty()) {
        // Blank and comment lines are counted too, so every problem points at its real line in the
        // file.
        ++number;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::string address = TrimAddress(line);
        if (address.empty() || address.front() == '#') {
            continue;
        }
        std::string problem = Problem(address);
        if (problem.empty()) {
            // The map keys on the exact trimmed text and keeps the first line number, so a third
            // copy still points at the first one.
            auto [earlier, added] = seen.emplace(address, number);
            if (added) {
                list.addresses.push_back(address);
                continue;
            }
            problem = "already listed on line " + std::to_string(earlier->second);
        }
        list.problems.push_back({number, problem});
    }
    return list;
}

bool ReadSiteList(const std::string& path, SiteList& list) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::string text;
    char chunk[65536];
    // The second test keeps the last short read, which sets failbit but still has a gcount above
    // zero. Going over the size limit returns false and leaves `list` as it was.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(file.gcount()));
        if (text.size() > kMaxFileBytes) {
            return false;
        }
    }
    if (file.bad()) {
        return false;
    }
    list = ParseSiteList(text);
    return true;
}

} // namespace qova
