// The viewer on a live terminal: the page pause, the stop keys, and the
// terminal's own settings coming back on every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <regex>
#include <thread>

#include "tests/pty_process.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace {

using testing_support::PtyProcess;
using testing_support::TempDir;

constexpr char kPrompt[] = "More? [Y]es, [N]o, [C]ontinuous";
constexpr int kRows = 11;  // pages of 10 lines, the prompt on the 11th: the head's 4 and 6 rows

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<calllog::CallRecord> records;
    for (int i = 0; i < 14; ++i) {
      const std::string name = "Caller " + std::to_string(i);
      records.push_back(testing_support::call_on(12, 8, static_cast<uint8_t>(i), 5, 1, 9600,
                                                 name.c_str(), "Town"));
    }
    testing_support::write_log(dir / "BINLOG.WYX", records);
  }

  // The viewer on a terminal of today, whose locale is UTF-8 whatever the
  // test's own (a fresh system has none set).
  std::string view_command(const std::string& options) const {
    return "LC_ALL=C.UTF-8 " + std::string(NODEHOST_PROGRAM) + " view --sysdir " +
           dir.path().string() + " --date 2026-03-12 " + options + " -- 0";
  }

  // The viewer, then the terminal's settings as the shell sees them afterwards.
  // The shell outlives the signals the tests send the viewer, and no core is dumped.
  std::unique_ptr<PtyProcess> start(const std::string& options = "--pause-unit-ms 0") {
    return std::make_unique<PtyProcess>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "ulimit -c 0; trap 'true' " + kTrapped + "; " +
                                     view_command(options) + "; echo \"EXIT=$?\"; stty -a"},
        kRows, 100);
  }
  const std::string kTrapped = "HUP INT TERM USR1 USR2 ALRM XCPU VTALRM PROF PIPE";

  // What the screen shows, without the colour and cursor sequences.
  static std::string plain(const std::string& out) {
    static const std::regex sequence("\x1b\\[[0-9;]*[A-Za-z]");
    return std::regex_replace(out, sequence, "");
  }
  static bool shows(const PtyProcess& p, const std::string& text) {
    return plain(p.output()).find(text) != std::string::npos;
  }

  static void expect_terminal_restored(const PtyProcess& p) {
    const std::string& out = p.output();
    const std::string settings = out.substr(out.find("EXIT="));
    EXPECT_EQ(settings.find("-icanon"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("-echo "), std::string::npos) << settings;
    EXPECT_EQ(settings.find("-isig"), std::string::npos) << settings;
    EXPECT_NE(settings.find("icanon"), std::string::npos) << settings;
  }

  TempDir dir;
};

TEST_F(TerminalTest, PauseAnsweredContinueShowsTheNextPage) {
  auto p = start();
  ASSERT_TRUE(p->wait_for(kPrompt));
  EXPECT_TRUE(shows(*p, "Caller 8 "));
  EXPECT_FALSE(shows(*p, "Caller 7 "));
  p->type("y");
  ASSERT_TRUE(p->wait_for("Caller 3 "));
  p->type("y");
  EXPECT_EQ(p->wait(), 0);
  EXPECT_TRUE(shows(*p, "CALLERS:= 14"));
  EXPECT_TRUE(shows(*p, "EXIT=0"));
  expect_terminal_restored(*p);
}

TEST_F(TerminalTest, PauseAnsweredStopEndsTheTable) {
  auto p = start();
  ASSERT_TRUE(p->wait_for(kPrompt));
  p->type("n");
  EXPECT_EQ(p->wait(), 0);
  EXPECT_FALSE(shows(*p, "Caller 7 "));
  EXPECT_FALSE(shows(*p, "CALLERS"));
  expect_terminal_restored(*p);
}

TEST_F(TerminalTest, PauseAnsweredNonStopPausesNoMore) {
  auto p = start();
  ASSERT_TRUE(p->wait_for(kPrompt));
  p->type("c");
  EXPECT_EQ(p->wait(), 0);
  EXPECT_TRUE(shows(*p, "CALLERS:= 14"));
  EXPECT_EQ(p->output().find(kPrompt), p->output().rfind(kPrompt));  // one prompt only
}

TEST_F(TerminalTest, AStopKeyMidTableEndsItAtOnce) {
  auto p = start();
  ASSERT_TRUE(p->wait_for(kPrompt));
  p->type("ys");  // go on, then stop before the next record
  EXPECT_EQ(p->wait(), 0);
  EXPECT_FALSE(shows(*p, "Caller 7 "));
  EXPECT_FALSE(shows(*p, "CALLERS"));
  expect_terminal_restored(*p);
}

TEST_F(TerminalTest, OnALocalLogonTheNoticeBoxStandsOverTheScreenAndGoesAgain) {
  auto p = start("--pause-unit-ms 1 --show-local --multitasker windows --page-length 0");
  EXPECT_EQ(p->wait(), 0);
  EXPECT_TRUE(shows(*p, "Windows Multitasker detected"));
  const std::string& out = p->output();
  // The box's corner in bright white on blue at column 20, row 8, then, after
  // the pause, the blank it covered, all before the table clears the screen.
  const size_t corner = out.find("\x1b[8;20H\x1b[0;1;37;44m╔");
  const size_t restored = out.find("\x1b[8;20H\x1b[0;37;40m ", corner);
  const size_t clear = out.find("\x1b[2J");
  ASSERT_NE(corner, std::string::npos);
  ASSERT_NE(restored, std::string::npos);
  EXPECT_LT(restored, clear);
  EXPECT_TRUE(shows(*p, "nodehost │ node 1 │ caller on line"));  // the local screen's status line
}

TEST_F(TerminalTest, TheTerminalComesBackAfterEverySignalThatEndsTheViewer) {
  for (int signal_number :
       {SIGINT, SIGHUP, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal_number));
    auto p = start();
    ASSERT_TRUE(p->wait_for(kPrompt));  // waiting for a key, in raw mode
    p->signal_group(signal_number);
    p->wait();
    EXPECT_TRUE(shows(*p, "EXIT=" + std::to_string(128 + signal_number)));
    expect_terminal_restored(*p);
  }
}

// A stop, as a job-control shell gives it (Ctrl-Z, kill -TSTP): the shell
// finds the terminal as it was; after fg, raw mode is back for the next key.
// Whether the terminal is in raw mode within 10 seconds: the viewer takes it
// for the read of a key, just after the prompt.
bool turns_raw(const PtyProcess& p) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((p.modes().c_lflag & ICANON) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return (p.modes().c_lflag & ICANON) == 0;
}

TEST_F(TerminalTest, AStopGivesTheTerminalBackAndGoingOnTakesRawModeAgain) {
  PtyProcess p({"/bin/bash", "-c",
                "set -m; " + view_command("--pause-unit-ms 0") +
                    "; echo STOPPED; stty -a; fg >/dev/null; echo \"EXIT=$?\"; stty -a"},
               kRows, 100);
  ASSERT_TRUE(p.wait_for(kPrompt));
  ASSERT_TRUE(turns_raw(p));  // raw while it waits for a key
  p.signal_group(SIGTSTP);
  ASSERT_TRUE(p.wait_for("STOPPED"));
  ASSERT_TRUE(p.wait_for(" rows "));  // stty -a, while the viewer is stopped
  const std::string& out = p.output();
  const std::string while_stopped = out.substr(out.find("STOPPED"));
  EXPECT_EQ(while_stopped.find("-icanon"), std::string::npos) << while_stopped;
  EXPECT_EQ(while_stopped.find("-echo "), std::string::npos) << while_stopped;
  EXPECT_TRUE(turns_raw(p));  // raw again after fg
  p.type("n");
  EXPECT_EQ(p.wait(), 0);
  EXPECT_TRUE(shows(p, "EXIT=0"));
  expect_terminal_restored(p);
}

}  // namespace
