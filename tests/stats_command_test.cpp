// `nodehost stats` over a small log with known counts: the bars' lengths, the
// days of the period, local logons and an incomplete tail, the page's title,
// and the .ANS bulletin as ansilove draws it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "host/abi/bytes.h"
#include "tests/process.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace {

using testing_support::call_on;
using testing_support::Finished;
using testing_support::run_process;
using testing_support::TempDir;

constexpr char kBar[] = "▄";

size_t columns(const std::string& utf8) {
  return static_cast<size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

size_t bar_of(const std::string& line) {
  size_t count = 0;
  for (size_t at = line.find(kBar); at != std::string::npos; at = line.find(kBar, at + 3))
    ++count;
  return count;
}

class StatsCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::write_log(
        dir / "BINLOG.WYX",
        {
            call_on(10, 8, 0, 10, 1, 9600, "Ann", "A"),
            call_on(10, 23, 30, 45, 2, 2400, "Bob", "B"),  // over midnight: counts on the 10th
            call_on(12, 8, 10, 5, 1, 9600, "Ann", "A"),
            call_on(12, 8, 40, 5, 2, 9600, "Ann", "A"),
            call_on(12, 9, 0, 20, 3, 9600, "Cleo", "C"),
            call_on(12, 11, 0, 3, 1, 0, "Sysop", "Console"),  // a local logon
            call_on(12, 23, 0, 30, 1, 9600, "Bob", "B"),
        });
  }
  std::vector<std::string> lines(std::vector<std::string> options) {
    options.insert(options.begin(), {NODEHOST_PROGRAM, "stats", "--sysdir", dir.path().string()});
    const Finished run = run_process(options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
  // The bar of the row whose label starts with `label`; -1 when there is none.
  static int bar(const std::vector<std::string>& lines, const std::string& label) {
    for (const std::string& line : lines) {
      if (line.rfind(" " + label, 0) == 0) return static_cast<int>(bar_of(line));
    }
    return -1;
  }
  TempDir dir;
};

TEST_F(StatsCommandTest, BarsAreTheCountsToScale) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::pair<std::string, int>> bars;  // row label, bar length
  };
  const Case cases[] = {
      // days: 2, 0, 4 of at most 4 in 60 columns; hours: 08 three, 09 one, 23 two
      {{"--all"},
       {{"Tue 10 Mar", 30},
        {"Wed 11 Mar", 0},
        {"Thu 12 Mar", 60},
        {"Fri 13 Mar", -1},
        {"     08:00", 60},
        {"     09:00", 20},
        {"     11:00", 0},
        {"     23:00", 40},
        {"Ann ", 40},
        {"Bob ", 27},
        {"Cleo ", 13},
        {"Sysop ", -1},
        {"Node 1 ", 40},
        {"Node 2 ", 27},
        {"Node 3 ", 13}}},
      // the local logon counts: the 12th has 5, node 1 four of at most four
      {{"--all", "--local"},
       {{"Tue 10 Mar", 24},
        {"Thu 12 Mar", 60},
        {"     11:00", 20},
        {"Sysop ", 13},
        {"Node 1 ", 40},
        {"Node 2 ", 20}}},
      // a period: its every day, its calls only
      {{"--from", "2026-03-11", "--to", "2026-03-13"},
       {{"Tue 10 Mar", -1},
        {"Wed 11 Mar", 0},
        {"Thu 12 Mar", 60},
        {"Fri 13 Mar", 0},
        {"     08:00", 60},
        {"     23:00", 30},
        {"Ann ", 40},
        {"Bob ", 20}}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> shown = lines(c.options);
    for (const auto& [label, length] : c.bars) {
      EXPECT_EQ(bar(shown, label), length) << label << (c.options.empty() ? "" : c.options[0]);
    }
    for (const std::string& line : shown)
      EXPECT_LE(columns(line), 79u) << line;
  }
  EXPECT_NE(lines({"--all"})[0].find("2026-03-10 to 2026-03-12: 6 calls, 115 minutes"),
            std::string::npos);
}

TEST_F(StatsCommandTest, ACallShowsAsABarHoweverBusyTheOthers) {
  std::vector<calllog::CallRecord> records(81, call_on(12, 8, 0, 1, 1, 9600, "Many", "M"));
  records.push_back(call_on(12, 9, 0, 1, 2, 9600, "Once", "O"));
  testing_support::write_log(dir / "BINLOG.WYX", records);
  const std::vector<std::string> shown = lines({"--all"});
  EXPECT_EQ(bar(shown, "Many "), 40);
  EXPECT_EQ(bar(shown, "Once "), 1);  // 40 / 81 rounds to none
  EXPECT_EQ(bar(shown, "     09:00"), 1);
}

TEST_F(StatsCommandTest, AnIncompleteTailIsNoCall) {
  const std::vector<std::string> whole = lines({"--all", "--output", "cells"});
  { std::ofstream(dir / "BINLOG.WYX", std::ios::app) << std::string(199, '\x0c'); }
  EXPECT_EQ(lines({"--all", "--output", "cells"}), whole);
}

TEST_F(StatsCommandTest, ThePageSaysWhatAndWhen) {
  const std::vector<std::string> page = lines({"--all", "--output", "html"});
  EXPECT_NE(std::find(page.begin(), page.end(), "<title>Calls, 2026-03-10 to 2026-03-12</title>"),
            page.end());
  EXPECT_NE(std::find_if(page.begin(), page.end(),
                         [](const std::string& line) {
                           return line.find("Calls, 2026-03-10 to 2026-03-12: ") !=
                                  std::string::npos;
                         }),
            page.end());
}

std::string found(const char* program) {
  for (const char* folder : {"/usr/bin/", "/usr/local/bin/"}) {
    const std::string path = std::string(folder) + program;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

TEST_F(StatsCommandTest, AnsiloveDrawsTheBulletinToItsSauceHeight) {
  const std::string ansilove = found("ansilove");
  if (ansilove.empty()) GTEST_SKIP() << "ansilove is not installed";
  const Finished bulletin = run_process(
      {NODEHOST_PROGRAM, "stats", "--sysdir", dir.path().string(), "--output", "ansi", "--sauce"});
  ASSERT_EQ(bulletin.exit_code, 0) << bulletin.err;
  ASSERT_GT(bulletin.out.size(), 128u);
  const std::string& bytes = bulletin.out;
  const size_t sauce = bytes.size() - 128;
  ASSERT_EQ(bytes.compare(sauce, 5, "SAUCE"), 0);
  const uint16_t lines = pex_load_le16(reinterpret_cast<const uint8_t*>(bytes.data()) + sauce + 98);
  size_t line_ends = 0;
  for (size_t at = bytes.find("\r\n"); at < sauce; at = bytes.find("\r\n", at + 2))
    ++line_ends;
  EXPECT_EQ(lines, line_ends);
  testing_support::write_file(dir / "STATS.ANS", bulletin.out);
  const Finished drawn = run_process(
      {ansilove, "-S", "-o", (dir / "stats.png").string(), (dir / "STATS.ANS").string()});
  ASSERT_EQ(drawn.exit_code, 0) << drawn.out << drawn.err;
  const std::string png = testing_support::read_file(dir / "stats.png");
  ASSERT_GT(png.size(), 24u);
  const auto be32 = [&](size_t at) {
    return uint32_t{static_cast<unsigned char>(png[at])} << 24 |
           uint32_t{static_cast<unsigned char>(png[at + 1])} << 16 |
           uint32_t{static_cast<unsigned char>(png[at + 2])} << 8 |
           uint32_t{static_cast<unsigned char>(png[at + 3])};
  };
  EXPECT_EQ(be32(16), 640u);         // 80 columns of 8 pixels
  EXPECT_EQ(be32(20), 16u * lines);  // each line 16 pixels high
}

}  // namespace
