#include "logs/log_file.h"
#include "logs/log_reader.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace qova {
namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes every batch at once, like a view that keeps up.
class Collector : public LogRowsSink {
  public:
    explicit Collector(BatchGate& gate) : gate_(gate) {}
    void Opened(const std::string& fullPath) override { opened.push_back(fullPath); }
    void Rows(std::vector<std::uint64_t> starts, std::uint64_t end) override {
        batches.push_back({std::move(starts), end});
        gate_.Leave();
    }
    // What the view shows: each row's text on a line of its own.
    std::string Shown(const std::string& file) const {
        std::string all;
        for (const auto& [starts, end] : batches) {
            for (std::size_t i = 0; i < starts.size(); ++i) {
                std::uint64_t from = starts[i] & ~kContinuedRow;
                std::uint64_t to = i + 1 < starts.size() ? starts[i + 1] & ~kContinuedRow : end;
                all += LogRowText(std::string_view(file).substr(from, to - from)) + "\n";
            }
        }
        return all;
    }
    std::vector<std::string> opened;
    std::vector<std::pair<std::vector<std::uint64_t>, std::uint64_t>> batches;

  private:
    BatchGate& gate_;
};

// Where two texts part, in a few words (the texts may be long).
std::string FirstDifference(const std::string& actual, const std::string& expected) {
    auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    if (a == actual.end() && e == expected.end()) {
        return "";
    }
    auto at = a - actual.begin();
    return "at byte " + std::to_string(at) + " of " + std::to_string(actual.size()) + "/" +
           std::to_string(expected.size()) + ": got \"" + actual.substr(at, 12) +
           "\", expected \"" + expected.substr(at, 12) + "\"";
}

struct LinesCase {
    const char* name;
    std::string file;
    std::string shown;
};

class LogIndexRows : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LogIndexRows, EachLineOfTheFileIsALineOfTheView) {
    test::TempDir dir;
    const std::string path = dir.File("access.log");
    WriteFile(path, GetParam().file);
    // Tiny batches, so that lines cross batch and read boundaries.
    for (LogBatchSizes sizes : {LogBatchSizes{}, LogBatchSizes{3, 10}}) {
        BatchGate gate(2);
        Collector sink(gate);
        EXPECT_EQ(IndexLog(path, std::stop_token(), gate, sink, sizes), LogReadEnd::Finished);
        EXPECT_EQ(sink.opened, std::vector<std::string>{path});
        EXPECT_EQ(FirstDifference(sink.Shown(GetParam().file), GetParam().shown), "");
        std::uint64_t end = 0;
        for (const auto& [starts, batchEnd] : sink.batches) {
            EXPECT_EQ(starts.front() & ~kContinuedRow, end) << "each batch goes on from the last";
            end = batchEnd;
        }
        EXPECT_EQ(end, GetParam().file.size());
    }
}

// An ASCII line as the view shows it: in rows of kRowBytes.
std::string InRows(const std::string& line) {
    std::string shown;
    for (std::size_t at = 0; at < line.size(); at += kRowBytes) {
        shown += line.substr(at, kRowBytes) + "\n";
    }
    return shown;
}

const std::string kLong(kRowBytes + 10, 'x');
// "é" is two bytes and U+1F600 four; each placed so that the cut at kRowBytes
// would fall inside it.
const std::string kLongUtf8 = std::string(kRowBytes - 1, 'a') + "\xC3\xA9" + "b";
const std::string kLongFourBytes = std::string(kRowBytes - 2, 'a') + "\xF0\x9F\x98\x80" + "b";

INSTANTIATE_TEST_SUITE_P(
    Table, LogIndexRows,
    ::testing::Values(
        LinesCase{"CrLf", "<1> one\r\n<2> two\r\n", "<1> one\n<2> two\n"},
        LinesCase{"BareLf", "one\ntwo\n", "one\ntwo\n"},
        LinesCase{"LastLineWithoutEnd", "one\r\ntwo", "one\ntwo\n"}, LinesCase{"EmptyFile", "", ""},
        LinesCase{"BlankLinesKept", "\r\n\r\nthree\r\n", "\n\nthree\n"},
        LinesCase{"ControlCharacters",
                  std::string("a\tb\x01"
                              "c\rd\0e\n",
                              10),
                  "a\tb\xEF\xBF\xBD"
                  "c\xEF\xBF\xBD"
                  "d\xEF\xBF\xBD"
                  "e\n"},
        LinesCase{"OverlongLineInRows", kLong + "\r\nnext\n",
                  std::string(kRowBytes, 'x') + "\n" + std::string(10, 'x') + "\nnext\n"},
        LinesCase{"RowsKeepCharactersWhole", kLongUtf8 + "\n",
                  std::string(kRowBytes - 1, 'a') + "\n\xC3\xA9"
                                                    "b\n"},
        LinesCase{"RowsKeepFourByteCharactersWhole", kLongFourBytes,
                  std::string(kRowBytes - 2, 'a') + "\n\xF0\x9F\x98\x80"
                                                    "b\n"},
        // A line exactly one row long, its CR LF just past the row.
        LinesCase{"FullRowThenCrLf",
                  std::string(kRowBytes, 'y') + "\r\n" + std::string(kRowBytes, 'z'),
                  std::string(kRowBytes, 'y') + "\n" + std::string(kRowBytes, 'z') + "\n"},
        // The first read is 64 KiB; this CR LF straddles it and the next.
        LinesCase{"CrLfAcrossReads", std::string(64 * 1024 - 1, 'a') + "\r\nb\r\n",
                  InRows(std::string(64 * 1024 - 1, 'a')) + "b\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogReader, WhatCannotBeReadIsNotOpened) {
    test::TempDir dir;
    const std::string fifo = dir.File("fifo.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string held = dir.File("held.log");
    WriteFile(held, "line\r\n");
    auto writer = LockedLogFile::Open(held, LockedLogFile::Mode::Append);
    ASSERT_TRUE(writer.has_value());

    for (const std::string& path : {dir.File("missing.log"), dir.Path(), fifo, held,
                                    std::string("/dev/zero"), std::string()}) {
        BatchGate gate(2);
        Collector sink(gate);
        EXPECT_EQ(IndexLog(path, std::stop_token(), gate, sink), LogReadEnd::CouldNotOpen) << path;
        EXPECT_TRUE(sink.opened.empty()) << path;
        EXPECT_TRUE(sink.batches.empty()) << path;
    }
}

TEST(LogReader, RelativePathIsReportedInFull) {
    test::TempDir dir;
    WriteFile(dir.File("a.log"), "x\n");
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    BatchGate gate(2);
    Collector sink(gate);
    IndexLog("./a.log", std::stop_token(), gate, sink);
    std::filesystem::current_path(here);
    EXPECT_EQ(sink.opened, std::vector<std::string>{dir.File("a.log")});
}

// A view that takes no batch: the reader waits at the gate, with the file held.
class StalledView : public LogRowsSink {
  public:
    void Opened(const std::string&) override {}
    void Rows(std::vector<std::uint64_t>, std::uint64_t) override { ++batches; }
    std::atomic<int> batches{0};
};

TEST(LogReader, HoldsTheLockOnlyWhileReadingAndStopsAtOnceWhenAsked) {
    test::TempDir dir;
    const std::string path = dir.File("error.log");
    std::string lines;
    for (int i = 0; i < 20000; ++i) {
        lines += "<12/09/2024 16:00:00> http://127.0.0.1/ is unreachable\r\n";
    }
    WriteFile(path, lines);

    BatchGate gate(2);
    StalledView view;
    std::stop_source stop;
    auto reading = std::async(std::launch::async, [&] {
        return IndexLog(path, stop.get_token(), gate, view, {1024, 1024});
    });
    for (int i = 0; i < 500 && view.batches < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(view.batches, 2) << "the reader runs ahead of its view by two batches at most";
    // Waiting for its view, the reader holds nothing: the writer gets the log.
    EXPECT_TRUE(LockedLogFile::Open(path, LockedLogFile::Mode::Append).has_value());

    stop.request_stop();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(reading.get(), LogReadEnd::Stopped);
    EXPECT_TRUE(LockedLogFile::Open(path, LockedLogFile::Mode::Append).has_value());
    EXPECT_EQ(ReadFile(path), lines);
}

TEST(LogReader, StopRequestedBeforeTheStartReadsNothing) {
    test::TempDir dir;
    WriteFile(dir.File("a.log"), "one\n");
    BatchGate gate(2);
    Collector sink(gate);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(IndexLog(dir.File("a.log"), stop.get_token(), gate, sink), LogReadEnd::Stopped);
    EXPECT_TRUE(sink.batches.empty());
}

TEST(ClearLog, EmptiesOrCreatesTheFileUnlessItIsHeld) {
    test::TempDir dir;
    const std::string existing = dir.File("access.log");
    WriteFile(existing, "one\r\ntwo\r\n");
    EXPECT_TRUE(ClearLog(existing));
    EXPECT_EQ(ReadFile(existing), "");

    const std::string missing = dir.File("new.log");
    EXPECT_TRUE(ClearLog(missing));
    EXPECT_TRUE(std::filesystem::exists(missing));

    WriteFile(existing, "kept\r\n");
    {
        auto writer = LockedLogFile::Open(existing, LockedLogFile::Mode::Append);
        ASSERT_TRUE(writer.has_value());
        EXPECT_FALSE(ClearLog(existing));
        EXPECT_EQ(ReadFile(existing), "kept\r\n");
    }
    EXPECT_FALSE(ClearLog(dir.File("no/such/folder/x.log")));
}

} // namespace
} // namespace qova
