// `nodehost stats` over a small log with known counts: the bars' lengths, the
// days of the period, local logons and an incomplete tail, the page's title,
// and the .ANS bulletin as ansilove draws it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <sstream>

#include "host/abi/bytes.h"
#include "tests/process.h"
#include "tests/pty_process.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace {

using testing_support::call_on;
using testing_support::Finished;
using testing_support::run_process;
using testing_support::TempDir;

// Logs with known calls are written to a temporary folder, `nodehost stats` runs over them as a
// separate process, and its output is compared with counts worked out by hand. Most checks find a
// row by its label and count the blocks in its bar, so they test the counting and the scaling
// together. A test that needs other calls writes its own log over the fixture's before running the
// command. Calls for the default period are dated from today, since that period moves with the
// clock.
constexpr char kBar[] = "▄";

// Counts the bytes that do not continue a UTF-8 character, so the three bytes of one bar block
// count as one column.
size_t columns(const std::string& utf8) {
  return static_cast<size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The step of 3 is the length of the block in UTF-8, so the result is the bar's length in columns.
size_t bar_of(const std::string& line) {
  size_t count = 0;
  for (size_t at = line.find(kBar); at != std::string::npos; at = line.find(kBar, at + 3))
    ++count;
  return count;
}

class StatsCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the local logon, whose baud rate is 0, this makes two calls on the 10th and four on
    // the 12th: Ann three, Bob two, Cleo one.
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
      // rfind from position 0 tests the start of the line only. Callers end a name with a blank so
      // that it cannot match a longer one. A row without blocks gives 0, which differs from the -1
      // of a missing row.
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
  // Callers and nodes are scaled to 40 columns, not 60, and rounded to the nearest: with Ann's
  // three calls as the most, Bob's two give 26.7, shown as 27, and Cleo's one gives 13.3, shown as
  // 13.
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
  // The minutes are 10 + 45 + 5 + 5 + 20 + 30 = 115; the local logon's 3 are left out with its
  // call.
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
  // The hours have 60 columns, so here 60 / 81 = 0.74 rounds to one block without needing the
  // minimum.
  EXPECT_EQ(bar(shown, "     09:00"), 1);
}

// The callers' temporary file is made only when their counts outgrow memory,
// so a TMPDIR that is gone fails no log of a few callers.
TEST_F(StatsCommandTest, ATemporaryFolderThatIsGoneFailsNoSmallLog) {
  const std::vector<std::string> counted = lines({"--all", "--output", "text"});
  // Makes sure there is a caller row to compare, so that two outputs without callers cannot pass
  // as equal.
  ASSERT_TRUE(std::any_of(counted.begin(), counted.end(),
                          [](const std::string& line) { return line.rfind(" Ann ", 0) == 0; }));
  const char* was = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer from getenv; nullopt keeps an unset variable
  // apart from an empty one.
  const std::optional<std::string> kept = was ? std::optional<std::string>(was) : std::nullopt;
  setenv("TMPDIR", (dir.path() / "gone").c_str(), 1);
  // The command inherits this TMPDIR. A fatal assertion here would return before the variable is
  // put back for later tests.
  EXPECT_EQ(lines({"--all", "--output", "text"}), counted);
  if (kept) {
    setenv("TMPDIR", kept->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST_F(StatsCommandTest, AnIncompleteTailIsNoCall) {
  // The whole output is kept, so a change in any count or bar after the tail is appended shows up.
  // The tail must stay shorter than a record.
  const std::vector<std::string> whole = lines({"--all", "--output", "cells"});
  { std::ofstream(dir / "BINLOG.WYX", std::ios::app) << std::string(199, '\x0c'); }
  EXPECT_EQ(lines({"--all", "--output", "cells"}), whole);
}

TEST_F(StatsCommandTest, ThePageSaysWhatAndWhen) {
  const std::vector<std::string> page = lines({"--all", "--output", "html"});
  EXPECT_NE(std::find(page.begin(), page.end(), "<title>Calls, 2026-03-10 to 2026-03-12</title>"),
            page.end());
  // The colon and blank after the dates are not in the title line, so this finds the heading,
  // where the counts follow.
  EXPECT_NE(std::find_if(page.begin(), page.end(),
                         [](const std::string& line) {
                           return line.find("Calls, 2026-03-10 to 2026-03-12: ") !=
                                  std::string::npos;
                         }),
            page.end());
}

// On a terminal the bulletin pauses when a page is full, as the viewer does.
TEST_F(StatsCommandTest, OnATerminalItPausesAtEachPage) {
  struct Case {
    const char* key;
    bool to_the_end;
  };
  // The last section must be absent at the first prompt, which proves that the output really
  // paused. After that "n" ends the run without it, and "c" runs on to the end without another
  // key.
  for (const Case& c : {Case{"n", false}, Case{"c", true}}) {
    testing_support::PtyProcess pty({"/usr/bin/env", "LC_ALL=C.UTF-8", NODEHOST_PROGRAM, "stats",
                                     "--sysdir", dir.path().string(), "--all"},
                                    25, 80);
    ASSERT_TRUE(pty.wait_for("More? ")) << pty.output();
    EXPECT_EQ(pty.output().find("Busiest nodes"), std::string::npos);
    pty.type(c.key);
    EXPECT_EQ(pty.wait(), 0) << c.key;
    EXPECT_EQ(pty.output().find("Busiest nodes") != std::string::npos, c.to_the_end) << c.key;
  }
}

std::string found(const char* program) {
  for (const char* folder : {"/usr/bin/", "/usr/local/bin/"}) {
    std::string path = std::string(folder) + program;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

TEST_F(StatsCommandTest, AnsiloveDrawsTheBulletinToItsSauceHeight) {
  const std::string ansilove = found("ansilove");
  if (ansilove.empty()) GTEST_SKIP() << "ansilove is not installed";
  // Without --all the period ends today, so the content depends on the date; the checks below
  // therefore compare the bulletin only with itself.
  const Finished bulletin = run_process(
      {NODEHOST_PROGRAM, "stats", "--sysdir", dir.path().string(), "--output", "ansi", "--sauce"});
  ASSERT_EQ(bulletin.exit_code, 0) << bulletin.err;
  ASSERT_GT(bulletin.out.size(), 128u);
  const std::string& bytes = bulletin.out;
  const size_t sauce = bytes.size() - 128;
  ASSERT_EQ(bytes.compare(sauce, 5, "SAUCE"), 0);
  // A SAUCE record is the file's last 128 bytes, and for character art the little-endian number at
  // offset 98 is the height in lines.
  const uint16_t lines = pex_load_le16(reinterpret_cast<const uint8_t*>(bytes.data()) + sauce + 98);
  size_t line_ends = 0;
  // npos is larger than any offset, so this condition also ends the loop when no line end is left.
  for (size_t at = bytes.find("\r\n"); at < sauce; at = bytes.find("\r\n", at + 2))
    ++line_ends;
  EXPECT_EQ(lines, line_ends);
  testing_support::write_file(dir / "STATS.ANS", bulletin.out);
  const Finished drawn = run_process(
      {ansilove, "-S", "-o", (dir / "stats.png").string(), (dir / "STATS.ANS").string()});
  ASSERT_EQ(drawn.exit_code, 0) << drawn.out << drawn.err;
  const std::string png = testing_support::read_file(dir / "stats.png");
  ASSERT_GT(png.size(), 24u);
  // PNG stores width and height big-endian at offsets 16 and 20. The casts keep a byte such as
  // 0x80 from turning negative: 0, 0, 2, 128 gives 2 * 256 + 128 = 640.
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

namespace {

std::string day_text(std::chrono::sys_days day) {
  const std::chrono::year_month_day d{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()),
                unsigned(d.day()));
  return text;
}

// call_on takes only the day of the month, so month and year are set afterwards. The year is kept
// as years since 1900: 2026 becomes 126.
calllog::CallRecord call_of_day(std::chrono::sys_days day, const char* name) {
  const std::chrono::year_month_day d{day};
  calllog::CallRecord r =
      call_on(static_cast<uint8_t>(unsigned(d.day())), 10, 0, 5, 1, 9600, name, "X");
  r.month = static_cast<uint8_t>(unsigned(d.month()));
  r.year = static_cast<uint8_t>(int(d.year()) - 1900);
  return r;
}

// Today by the local wall clock, as the host keeps it.
std::chrono::sys_days local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The local calendar date is held as sys_days only so that whole days can be added and
  // subtracted; it is not an instant in UTC.
  return std::chrono::sys_days{std::chrono::year{local.tm_year + 1900} /
                               static_cast<unsigned>(local.tm_mon + 1) /
                               static_cast<unsigned>(local.tm_mday)};
}

size_t day_rows(const std::vector<std::string>& lines) {
  const std::regex day_row("^ (Mon|Tue|Wed|Thu|Fri|Sat|Sun) \\d\\d [A-Z][a-z][a-z] .*");
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return std::regex_match(l, day_row);
  }));
}

}  // namespace

// By default the 30 days ending today: a call a year old makes no bulletin of
// a year; --days sets another length, --all takes the whole log.
TEST_F(StatsCommandTest, ThePeriodIsThirtyDaysEndingTodayUnlessAsked) {
  using namespace std::chrono;
  const sys_days today = local_today();
  testing_support::write_log(dir / "BINLOG.WYX", {call_of_day(today - days(365), "Old"),
                                                  call_of_day(today - days(2), "Recent")});
  struct Case {
    std::vector<std::string> options;
    size_t days;
    bool old_counted;
  };
  // Both ends of a period count. Ninety days up to 300 days ago begin 389 days ago and so take in
  // the call of 365 days ago; from three days ago to today is four days; the whole log runs from
  // 365 to 2 days ago, 364 days.
  const Case cases[] = {
      {{}, 30, false},
      {{"--days", "7"}, 7, false},
      {{"--to", day_text(today - days(300)), "--days", "90"}, 90, true},
      {{"--from", day_text(today - days(3))}, 4, false},
      {{"--all"}, 364, true},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> shown = lines(c.options);
    ASSERT_FALSE(shown.empty());
    // the run may cross midnight: today is then tomorrow, one day longer at most
    EXPECT_GE(day_rows(shown), c.days) << (c.options.empty() ? "" : c.options[0]);
    EXPECT_LE(day_rows(shown), c.days + 1) << (c.options.empty() ? "" : c.options[0]);
    EXPECT_EQ(bar(shown, "Old "), c.old_counted ? 40 : -1);
  }
  const std::string heading = lines({})[0];
  // The heading is checked only if the date has not changed since `today` was read; 29 days back
  // plus today makes the 30.
  if (local_today() == today) {
    EXPECT_EQ(heading.find(" Calls, " + day_text(today - days(29)) + " to " + day_text(today)), 0u)
        << heading;
  }
}

TEST_F(StatsCommandTest, TheTenBusiestCallersWithLongNamesCut) {
  std::vector<calllog::CallRecord> records;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "Caller " + std::string(1, static_cast<char>('A' + i)) +
                             (i == 0 ? " with a name too long for the row" : "");
    // Caller i gets 13 - i calls: A has 13, J has 4 and K has 3, so J is the last of the ten. J's
    // bar is 4 / 13 of 40, 12.3, shown as 12.
    for (int k = 0; k <= 12 - i; ++k)
      records.push_back(call_on(12, 8, 0, 1, 1, 9600, name.c_str(), "X"));
  }
  testing_support::write_log(dir / "BINLOG.WYX", records);
  const std::vector<std::string> shown = lines({"--all"});
  const auto callers = std::count_if(
      shown.begin(), shown.end(), [](const std::string& l) { return l.rfind(" Caller ", 0) == 0; });
  EXPECT_EQ(callers, 10);
  EXPECT_EQ(bar(shown, "Caller J "), 12);  // the tenth: 4 calls of at most 13
  EXPECT_EQ(bar(shown, "Caller K "), -1);
  // The cut name fills 24 columns, the ellipsis being the last of them.
  EXPECT_EQ(bar(shown, "Caller A with a name to… "), 40);
}

// A record out of range (a logon hour of 99, a 31st of February) is left out of
// every section alike, and the heading says so.
TEST_F(StatsCommandTest, ARecordOutOfRangeIsLeftOutOfEverySection) {
  // Both bad records carry Ann's name, so counting even one would give her two calls and shrink
  // Bob's bar to 20; equal bars at the end show that neither was counted.
  calllog::CallRecord late = call_on(12, 8, 0, 5, 1, 9600, "Ann", "A");
  late.login_hour = 99;
  calllog::CallRecord no_day = call_on(12, 8, 0, 5, 1, 9600, "Ann", "A");
  no_day.month = 2;
  no_day.day = 31;
  testing_support::write_log(dir / "BINLOG.WYX",
                             {call_on(12, 8, 0, 5, 1, 9600, "Ann", "A"), late, no_day,
                              call_on(12, 9, 0, 5, 2, 9600, "Bob", "B")});
  const std::vector<std::string> shown = lines({"--all", "--output", "text"});
  ASSERT_GE(shown.size(), 2u);
  EXPECT_NE(shown[0].find(": 2 calls, 10 minutes"), std::string::npos) << shown[0];
  EXPECT_EQ(shown[1], " Left out: 2 records whose date or time is out of range");
  int hours = 0;
  // The number at the end of an hour's row is its count, so the sum over the rows must equal the
  // heading's two calls.
  const std::regex hour_row("^      \\d\\d:00 .* +(\\d+)$");
  for (const std::string& line : shown) {
    std::smatch m;
    if (std::regex_match(line, m, hour_row)) hours += std::stoi(m[1]);
  }
  EXPECT_EQ(hours, 2);
  EXPECT_EQ(bar(shown, "Ann "), 40);
  EXPECT_EQ(bar(shown, "Bob "), 40);
}
