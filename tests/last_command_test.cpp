// `nodehost last`: the viewer's own table in every output form, the calls of
// earlier days and of the log's generations, hidden callers left out before
// counting, and the page pause on a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/pty_process.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace {

using testing_support::call_on;
using testing_support::Finished;
using testing_support::run_process;
using testing_support::TempDir;

// Six calls of 12 March 2026, the viewer's whole table of that day.
std::vector<calllog::CallRecord> one_day() {
  return {
      call_on(12, 8, 0, 10, 1, 9600, "Ann", "Utrecht"),
      call_on(12, 9, 30, 45, 2, 2400, "Bob", "Gent"),
      call_on(12, 10, 10, 5, 1, 14400, "Cleo", "Krak\xA2w"),
      call_on(12, 11, 40, 5, 3, 64000, "Dan", "Lille"),
      call_on(12, 12, 0, 20, 2, 28800, "Eve", "Bonn"),
      call_on(12, 13, 0, 30, 1, 1, "Fay", "Oslo"),
  };
}

Finished nodehost(const TempDir& dir, std::vector<std::string> words) {
  words.insert(words.begin() + 1, {"--sysdir", dir.path().string()});
  words.insert(words.begin(), NODEHOST_PROGRAM);
  return run_process(words);
}

// Where the viewer shows one day's calls, `last` shows the same table, byte
// for byte, in each of the forms.
TEST(LastCommandTest, TheTableIsTheViewersInEveryForm) {
  TempDir dir;
  testing_support::write_log(dir / "BINLOG.WYX", one_day());
  const std::vector<std::vector<std::string>> forms = {
      {"--output", "text"}, {"--output", "utf8"}, {"--output", "ascii"},
      {"--output", "html"}, {"--output", "ansi"}, {"--output", "cells"},
  };
  for (const auto& form : forms) {
    std::vector<std::string> view = {"view", "--date", "2026-03-12", "--read-only"};
    view.insert(view.end(), form.begin(), form.end());
    view.insert(view.end(), {"--", "0"});
    std::vector<std::string> last = {"last", "6"};
    last.insert(last.end(), form.begin(), form.end());
    const Finished viewed = nodehost(dir, view);
    const Finished listed = nodehost(dir, last);
    ASSERT_EQ(viewed.exit_code, 0) << viewed.err;
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, viewed.out) << form[1];
  }
}

std::vector<std::string> shown_names(const std::string& text) {
  std::vector<std::string> names;
  for (size_t at = text.find("\n║ "); at != std::string::npos; at = text.find("\n║ ", at + 1)) {
    const size_t start = at + std::string("\n║ ").size();
    const std::string cell = text.substr(start, text.find("║", start) - start);
    const size_t end = cell.find_last_not_of(' ');
    if (cell.find(":=") == std::string::npos) names.push_back(cell.substr(0, end + 1));
  }
  return names;
}

struct ListCase {
  std::vector<std::string> words;
  std::vector<std::string> names;  // newest first
};

// The calls of earlier days and of the log's generations come after today's,
// and hidden callers are left out before the count is taken.
TEST(LastCommandTest, TheLastCallsAcrossDaysAndGenerations) {
  TempDir dir;
  testing_support::write_log(dir / "BINLOG.WYX", {call_on(1, 9, 0, 5, 1, 9600, "Old", "A"),
                                                  call_on(2, 9, 0, 5, 2, 9600, "Sysop", "A")});
  ASSERT_EQ(nodehost(dir, {"log", "rotate"}).exit_code, 0);
  testing_support::write_log(dir / "BINLOG.WYX", one_day());
  const ListCase cases[] = {
      {{"last", "3"}, {"Fay", "Eve", "Dan"}},
      {{"last", "9"}, {"Fay", "Eve", "Dan", "Cleo", "Bob", "Ann", "Sysop", "Old"}},
      {{"last", "2", "--hide", "fay", "--hide", "EVE"}, {"Dan", "Cleo"}},
      {{"last", "--node", "2"}, {"Eve", "Bob", "Sysop"}},
      {{"last", "--since", "2026-03-02", "--hide", "Sysop", "--node", "2"}, {"Eve", "Bob"}},
  };
  for (const ListCase& c : cases) {
    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"--output", "text"});
    const Finished run = nodehost(dir, words);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(shown_names(run.out), c.names) << c.words.back();
  }
}

// On a terminal the table pauses when a page is full, as the viewer's does.
TEST(LastCommandTest, OnATerminalItPausesAtEachPage) {
  TempDir dir;
  std::vector<calllog::CallRecord> calls;
  for (int i = 0; i < 30; ++i)
    calls.push_back(call_on(12, 8, 0, 5, 1, 9600, "Ann", "A"));
  testing_support::write_log(dir / "BINLOG.WYX", calls);
  struct Case {
    const char* key;
    bool to_the_end;
  };
  for (const Case& c : {Case{"n", false}, Case{"c", true}}) {
    testing_support::PtyProcess pty({"/usr/bin/env", "LC_ALL=C.UTF-8", NODEHOST_PROGRAM, "last",
                                     "30", "--sysdir", dir.path().string()},
                                    25, 80);
    ASSERT_TRUE(pty.wait_for("More? ")) << pty.output();
    EXPECT_EQ(pty.output().find("CALLERS"), std::string::npos);
    pty.type(c.key);
    EXPECT_EQ(pty.wait(), 0) << c.key;
    EXPECT_EQ(pty.output().find("CALLERS") != std::string::npos, c.to_the_end) << c.key;
  }
}

}  // namespace
