// Pages that fit the caller's window: on a terminal of any size, with the
// viewer run there or as a door on it, every row of the table stands on the
// screen at some pause or at the end, and each pause's prompt is at the foot
// of the screen, from the first page on. A window resized during the table
// counts from the next page.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/pty_process.h"
#include "tests/screen.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace {

using testing_support::PtyProcess;
using testing_support::Screen;

constexpr char kPrompt[] = "More? [Y]es, [N]o, [C]ontinuous";
constexpr int kCalls = 50;
constexpr int kTableWidth = 79;

struct Window {
  int rows, columns;
};

class WindowPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<calllog::CallRecord> records;
    for (int i = 0; i < kCalls; ++i) {
      const std::string name = "Caller " + std::to_string(i);
      records.push_back(testing_support::call_on(12, static_cast<uint8_t>(8 + i / 60),
                                                 static_cast<uint8_t>(i % 60), 5, 1, 9600,
                                                 name.c_str(), "Town"));
    }
    testing_support::write_log(dir / "BINLOG.WYX", records);
    // The caller on standard input and output, which are the terminal.
    testing_support::write_file(
        dir / "DOOR32.SYS", "2\r\n-1\r\n33600\r\nBBS\r\n7\r\nAnn\r\nAnn\r\n30\r\n55\r\n1\r\n2\r\n");
  }
  std::vector<std::string> view(bool door) const {
    std::vector<std::string> argv = {"/usr/bin/env",      "LC_ALL=C.UTF-8", "TERM=xterm",
                                     NODEHOST_PROGRAM,    "view",           "--sysdir",
                                     dir.path().string(), "--date",         "2026-03-12"};
    if (door)
      argv.insert(argv.end(), {"--drop-file", (dir / "DOOR32.SYS").string(), "--output", "utf8"});
    argv.insert(argv.end(), {"--", "0"});
    return argv;
  }
  testing_support::TempDir dir;
};

// The callers whose rows the screen shows.
void note_rows_shown(const Screen& screen, std::set<int>& seen) {
  static const std::regex row("Caller ([0-9]+) ");
  for (const std::string& text : screen.rows()) {
    for (auto match = std::sregex_iterator(text.begin(), text.end(), row);
         match != std::sregex_iterator(); ++match)
      seen.insert(std::stoi((*match)[1]));
  }
}

TEST_F(WindowPagesTest, EveryRowIsSeenAndEveryPromptIsAtTheFoot) {
  struct Case {
    bool door;
    Window window;
    Window resized;  // at the first pause; {0, 0}: not resized
  };
  const Case cases[] = {
      {false, {25, 80}, {}},      {false, {25, 60}, {}},        {false, {12, 40}, {}},
      {true, {25, 80}, {}},       {true, {25, 60}, {}},         {true, {12, 40}, {}},
      {true, {25, 80}, {25, 60}}, {false, {12, 40}, {30, 100}},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.door ? "door " : "local ") +
                             std::to_string(c.window.columns) + "x" + std::to_string(c.window.rows);
    PtyProcess p(view(c.door), c.window.rows, c.window.columns);
    Window window = c.window;
    auto screen = std::make_unique<Screen>(window.rows, window.columns);
    std::set<int> seen;
    size_t shown = 0;
    const auto look = [&] {
      screen->show(std::string_view(p.output()).substr(shown));
      shown = p.output().size();
      note_rows_shown(*screen, seen);
    };
    int pauses = 0;
    for (size_t searched = 0;
         pauses < 60 && p.wait_for(kPrompt, std::chrono::seconds(10), searched); ++pauses) {
      look();
      if (pauses == 0) {
        const std::vector<std::string> rows = screen->rows();
        EXPECT_TRUE(std::any_of(
            rows.begin(), rows.end(),
            [](const std::string& row) { return row.find("Location") != std::string::npos; }))
            << what << ": the table's head is on the first page";
      }
      const int row_height = (kTableWidth + window.columns - 1) / window.columns;
      EXPECT_LT(window.rows - 1 - screen->cursor_row(), row_height) << what << " pause " << pauses;
      searched = p.output().find(kPrompt, searched) + 1;
      if (pauses == 0 && c.resized.rows > 0) {
        window = c.resized;
        p.resize(window.rows, window.columns);
        screen = std::make_unique<Screen>(window.rows, window.columns);
      }
      p.type("y");
    }
    EXPECT_EQ(p.wait(), 0) << what;
    look();
    EXPECT_GT(pauses, 1) << what;
    EXPECT_EQ(seen.size(), static_cast<size_t>(kCalls)) << what;
    EXPECT_EQ(
        p.output().find("This table is 80 columns wide; your window has ") != std::string::npos,
        c.window.columns < 80)
        << what;
  }
}

}  // namespace
