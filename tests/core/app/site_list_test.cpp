/*
 * Tests the site list reader. ParseSiteList splits text into lines, keeps the addresses that pass,
 * and records each rejected line with its one-based line number and a reason. ReadSiteList loads a
 * file into the same SiteList and returns whether the file could be read.
 */
#include "app/site_list.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace qova {
namespace {

TEST(SiteList, KeepsGoodLinesAndNamesEachBadOne) {
    const std::string text = "# our sites\n"
                             "https://example.org/\n"
                             "\n"
                             "   http://127.0.0.1:8080/health  \r\n"
                             "two words.example\n"
                             "ftp://files.example/\n"
                             "https://example.org/\n"
                             "  # indented comment\n"
                             "bell\x07.example\n"
                             "https://\n"
                             "example.com";
    SiteList list = ParseSiteList(text);
    EXPECT_EQ(list.addresses,
              (std::vector<std::string>{"https://example.org/", "http://127.0.0.1:8080/health",
                                        "example.com"}));
    std::vector<std::pair<int, std::string>> problems;
    for (const SiteListProblem& p : list.problems) {
        problems.emplace_back(p.line, p.text);
    }
    EXPECT_EQ(problems, (std::vector<std::pair<int, std::string>>{
                            {5, "more than one word: one address per line"},
                            {6, "not an http:// or https:// address"},
                            {7, "already listed on line 2"},
                            {9, "a control character in the address"},
                            {10, "not a web address"},
                        }));
}

TEST(SiteList, ReadsAFileAndSaysWhenItCannot) {
    test::TempDir dir;
    const std::string path = dir.Path() + "/sites";
    SiteList list;
    EXPECT_FALSE(ReadSiteList(path, list));
    std::ofstream(path) << "a.example\nb.example\n";
    ASSERT_TRUE(ReadSiteList(path, list));
    EXPECT_EQ(list.addresses, (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_TRUE(list.problems.empty());
}

} // namespace
} // namespace qova
