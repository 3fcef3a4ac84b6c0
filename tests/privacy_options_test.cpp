// --hide and --no-locations as a sysop gives them to each command that shows
// the board's calls: the hidden callers are in nothing shown, not in a row
// and not in a count, no location is shown, and the board is left untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::call_on;
using testing_support::Finished;
using testing_support::run_process;

class PrivacyOptionsTest : public ::testing::Test {
 protected:
  // One caller appears twice in different letter case, and 7 minutes and Gouda belong to the one
  // call that stays when the others are hidden. A test counts the directory's entries, so a second
  // file written here would break it.
  void SetUp() override {
    testing_support::write_log(dir / "BINLOG.WYX",
                               {call_on(12, 8, 0, 5, 1, 2400, "Ann Example", "Delft"),
                                call_on(12, 9, 0, 11, 2, 9600, "The Sysop", "Console"),
                                call_on(12, 10, 0, 7, 1, 2400, "Shown Caller", "Gouda"),
                                call_on(12, 11, 0, 13, 3, 2400, "ANN EXAMPLE", "Delft")});
  }
  // args must not be empty: the board's directory goes in after the command, its first element.
  // The program is put in front last, so {"log", "--csv"} becomes program, log, --sysdir,
  // directory, --csv; put in first, it would push --sysdir ahead of the command.
  Finished run(std::vector<std::string> args) const {
    args.insert(args.begin() + 1, {"--sysdir", dir.path().string()});
    args.insert(args.begin(), NODEHOST_PROGRAM);
    return run_process(args);
  }
  testing_support::TempDir dir;
};

struct Shown {
  std::vector<std::string> command;
  std::string counted;  // what says the one call left was counted alone
};

TEST_F(PrivacyOptionsTest, TheHiddenAndTheLocationsAreInNothingShown) {
  // Neither name is spelled as in the log: one differs in case, the other also has blanks around
  // it and must match both Ann Example and ANN EXAMPLE. That hides calls 0, 1 and 3 and leaves
  // index 2.
  const std::vector<std::string> privacy = {"--hide", "the sysop", "--hide", " ann example ",
                                            "--no-locations"};
  const std::vector<std::string> view = {"view", "--date", "2026-03-12"};
  // With --last 1 the hiding has to come first: taken from the whole log, the last call would be
  // index 3, a hidden one. The index expected is still the call's place in the full log.
  const Shown commands[] = {
      {{"log"}, "Shown Caller"},
      {{"log", "--json", "--last", "1"}, "\"index\":2,"},
      {{"log", "--csv"}, "Shown Caller"},
      {{"stats", "--all", "--output", "text"}, "1 calls, 7 minutes"},
      {{"stats", "--all", "--output", "html"}, "1 calls, 7 minutes"},
      {{"view", "--date", "2026-03-12", "--output", "text", "--", "0"}, "CALLERS:= 1 "},
      {{"view", "--date", "2026-03-12", "--output", "html", "--", "0"},
       "CALLERS</span><span class=\"c7\">:=</span><span class=\"c14\"> 1 "},
      {{"view", "--date", "2026-03-12", "--output", "cells", "--", "0"}, "CALLERS:= 1 "},
      {{"view", "--date", "2026-03-12", "--output", "ansi", "--sauce", "--", "0"},
       "CALLERS\x1b[0;37m:=\x1b[0;1;33m 1 "},
  };
  for (const Shown& c : commands) {
    std::vector<std::string> args = c.command;
    // The privacy options must stand before "--" to be read as options; a command without it gets
    // them at its end, since find then returns end().
    const auto options_end = std::find(args.begin(), args.end(), "--");
    args.insert(options_end, privacy.begin(), privacy.end());
    const Finished shown = run(args);
    const std::string what = c.command[0] + " " + c.command.back();
    ASSERT_EQ(shown.exit_code, 0) << what << ": " << shown.err;
    EXPECT_NE(shown.out.find(c.counted), std::string::npos) << what << "\n" << shown.out;
    EXPECT_NE(shown.out.find("Shown Caller"), std::string::npos) << what;
    // find heeds letter case, so both spellings of Ann are listed. Gouda is the shown caller's own
    // location, which only --no-locations can take out.
    for (const char* left_out : {"Sysop", "Ann", "ANN", "Delft", "Console", "Gouda"}) {
      EXPECT_EQ(shown.out.find(left_out), std::string::npos) << what << ": " << left_out;
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "the board holds its log only";
}

// The viewer reads a copy, but what the host has to say still goes to the
// board's own log.
TEST_F(PrivacyOptionsTest, TheHostsLinesGoToTheBoardsLog) {
  const Finished shown = run({"view", "--date", "2026-03-12", "--output", "text", "--memory-limit",
                              "10", "--hide", "The Sysop", "--", "0"});
  EXPECT_NE(shown.err.find("no table drawn"), std::string::npos) << shown.err;
  EXPECT_NE(testing_support::read_file(dir / "NODEHOST.LOG").find("joepie memory allokasie"),
            std::string::npos);
}

// The counterpart to the hiding test: the same four calls without the options count as 4, so what
// is missing there is missing because of the options.
TEST_F(PrivacyOptionsTest, WithoutTheOptionsEveryCallIsShown) {
  const Finished shown = run({"view", "--date", "2026-03-12", "--output", "text", "--", "0"});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.out.find("CALLERS:= 4 "), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("The Sysop"), std::string::npos);
  EXPECT_NE(shown.out.find("Console"), std::string::npos);
}

TEST_F(PrivacyOptionsTest, ABlankNameAndADoorAreRefusedInOneLine) {
  testing_support::write_file(dir / "DOOR32.SYS",
                              "0\r\n0\r\n0\r\nB\r\n1\r\nA\r\nA\r\n30\r\n55\r\n1\r\n1\r\n");
  struct Refused {
    std::vector<std::string> args;
    std::string said;
  };
  const Refused refused[] = {
      {{"log", "--hide", "  "}, "--hide: give a caller's name or alias"},
      {{"stats", "--hide", ""}, "--hide: give a caller's name or alias"},
      {{"view", "--door32", (dir / "DOOR32.SYS").string(), "--no-locations", "--", "0"},
       "not in door mode"},
  };
  for (const Refused& r : refused) {
    const Finished run_ = run(r.args);
    EXPECT_NE(run_.exit_code, 0) << r.args[0];
    EXPECT_NE(run_.err.find(r.said), std::string::npos) << run_.err;
    // Exactly one newline: a usage text after the message would fail here, and so would a message
    // left without its line end.
    EXPECT_EQ(std::count(run_.err.begin(), run_.err.end(), '\n'), 1) << run_.err;
  }
}

}  // namespace
