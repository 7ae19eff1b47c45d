#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qova {

// A line of a sites file that was left out, and why.
struct SiteListProblem {
    int line = 0; // counted from 1
    std::string text;
};

// The addresses a sites file names, in the order of their lines.
struct SiteList {
    std::vector<std::string> addresses;
    std::vector<SiteListProblem> problems;
};

// One address per line; blank lines and lines starting with "#" say nothing.
// A line that is not one web address (white space inside, a control character,
// another scheme, no host) or repeats an earlier one is a problem, and the
// other lines still count.
SiteList ParseSiteList(std::string_view text);

// Reads and parses the file; false when it cannot be read.
bool ReadSiteList(const std::string& path, SiteList& list);

} // namespace qova
