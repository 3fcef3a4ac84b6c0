// `nodehost view` in its modes: as a door, the page each drop file gives the
// caller's screen, the node it names and the options that go together only
// one way; as a bulletin, its SAUCE record; with the local screen shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/process.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace {

using testing_support::Finished;
using testing_support::run_process;
using testing_support::TempDir;

constexpr auto kDeadline = std::chrono::seconds(20);
constexpr char kPrompt[] = "More? [Y]es, [N]o, [C]ontinuous";

// The DOOR.SYS fixture with its line 21, the caller's screen length, set.
std::string door_sys_with_screen_length(const std::string& length) {
  std::istringstream fixture(
      testing_support::read_file(std::filesystem::path(DROP_FILES_DIR) / "DOOR.SYS"));
  std::string bytes;
  int number = 0;
  for (std::string line; std::getline(fixture, line);)
    bytes += (++number == 21 ? length + "\r" : line) + "\n";
  return bytes;
}

class DoorModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<calllog::CallRecord> calls;
    for (uint8_t minute = 0; minute < 40; ++minute)
      calls.push_back(testing_support::call_on(12, 10, minute, 5, 1, 28800, "Caller", "Town"));
    testing_support::write_log(dir / "BINLOG.WYX", calls);
  }
  // The door run with the caller answering N at the first pause.
  Finished door(const std::vector<std::string>& options) const {
    std::vector<std::string> command = {
        NODEHOST_PROGRAM, "view",       "--sysdir", dir.path().string(),
        "--date",         "2026-03-12", "--keys",   "n"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {"--", "0"});
    return run_process(command, kDeadline);
  }
  std::string drop_file(const std::filesystem::path& name, const std::string& bytes) const {
    std::filesystem::create_directories((dir / name).parent_path());
    testing_support::write_file(dir / name, bytes);
    return (dir / name).string();
  }
  TempDir dir;
};

// The lines the caller saw before the first pause; -1 when none came.
int lines_before_the_pause(const std::string& shown) {
  const size_t prompt = shown.find(kPrompt);
  if (prompt == std::string::npos) return -1;
  return static_cast<int>(std::count(shown.begin(), shown.begin() + prompt, '\n'));
}

// A page is the caller's screen less the prompt's line: the door's pages are
// those of a run given that page length.
TEST_F(DoorModeTest, APageIsTheCallersScreenLessThePromptLine) {
  const std::string door32 =
      drop_file("DOOR32.SYS", "0\r\n0\r\n0\r\nBBS\r\n1\r\nAnn\r\nAnn\r\n30\r\n55\r\n1\r\n1\r\n");
  const auto pages_of = [&](const std::string& length) {
    return std::vector<std::string>{"--door32", door32, "--page-length", length};
  };
  struct Case {
    std::vector<std::string> door;
    std::vector<std::string> same_pages;
  };
  const Case cases[] = {
      {{"--drop-file", drop_file("10/DOOR.SYS", door_sys_with_screen_length("10"))}, pages_of("9")},
      {{"--drop-file", drop_file("0/DOOR.SYS", door_sys_with_screen_length("0"))}, pages_of("0")},
      {{"--door32", door32}, pages_of("24")},  // DOOR32.SYS says no length: a screen of 25
      {{"--drop-file", drop_file("10/DOOR.SYS", door_sys_with_screen_length("10")), "--page-length",
        "5"},
       pages_of("5")},
  };
  for (const Case& c : cases) {
    const Finished shown = door(c.door);
    const Finished expected = door(c.same_pages);
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    ASSERT_EQ(expected.exit_code, 0) << expected.err;
    EXPECT_EQ(lines_before_the_pause(shown.out), lines_before_the_pause(expected.out))
        << c.door[1] << " " << c.door.back();
  }
  EXPECT_EQ(lines_before_the_pause(door(pages_of("0")).out), -1);
  EXPECT_LT(lines_before_the_pause(door(pages_of("9")).out),
            lines_before_the_pause(door(pages_of("10")).out));
}

// The node comes from the drop file unless --node gives it; a drop file
// without one (a DORINFOn.DEF by another name) needs --node.
TEST_F(DoorModeTest, TheNodeIsTheDropFilesUnlessGiven) {
  const std::string door32 =
      drop_file("DOOR32.SYS", "0\r\n0\r\n0\r\nBBS\r\n1\r\nAnn\r\nAnn\r\n30\r\n55\r\n1\r\n3\r\n");
  const std::string dorinfo =
      drop_file("CALLER.DEF",
                testing_support::read_file(std::filesystem::path(DROP_FILES_DIR) / "DORINFO1.DEF"));
  struct Case {
    std::vector<std::string> options;
    int node;  // the node whose activity file the run writes; 0: none, refused
  };
  const Case cases[] = {
      {{"--door32", door32}, 3},
      {{"--door32", door32, "--node", "7"}, 7},
      {{"--drop-file", dorinfo, "--drop-type", "dorinfo", "--node", "4"}, 4},
      {{"--drop-file", dorinfo, "--drop-type", "dorinfo"}, 0},
  };
  for (const Case& c : cases) {
    for (int node = 1; node <= 7; ++node)
      std::filesystem::remove(dir / ("USERDOES." + std::to_string(node)));
    const Finished shown = door(c.options);
    for (int node = 1; node <= 7; ++node) {
      EXPECT_EQ(std::filesystem::exists(dir / ("USERDOES." + std::to_string(node))), node == c.node)
          << c.options.back() << " node " << node;
    }
    if (c.node == 0) {
      EXPECT_NE(shown.exit_code, 0);
      EXPECT_EQ(shown.err, "nodehost: " + dorinfo + ": gives no node; give --node\n");
    } else {
      EXPECT_EQ(shown.exit_code, 0) << shown.err;
    }
  }
}

TEST_F(DoorModeTest, OneDropFileAndTelnetOnlyWithIt) {
  const std::string door32 =
      drop_file("DOOR32.SYS", "0\r\n0\r\n0\r\nBBS\r\n1\r\nAnn\r\nAnn\r\n30\r\n55\r\n1\r\n1\r\n");
  const std::string door_sys = drop_file("DOOR.SYS", door_sys_with_screen_length("24"));
  struct Case {
    std::vector<std::string> options;
    const char* said;
  };
  const Case cases[] = {
      {{"--door32", door32, "--drop-file", door_sys},
       "nodehost view: --door32 excludes --drop-file (see 'nodehost view --help')\n"},
      {{"--telnet"},
       "nodehost view: --telnet: goes with --drop-file or --door32 (see 'nodehost view --help')\n"},
      {{"--idle-timeout", "5"},
       "nodehost view: --idle-timeout: goes with --drop-file or --door32 (see 'nodehost view "
       "--help')\n"},
  };
  for (const Case& c : cases) {
    const Finished shown = door(c.options);
    EXPECT_EQ(shown.exit_code, 2);
    EXPECT_EQ(shown.err, c.said);
    EXPECT_EQ(shown.out, "");
  }
}

// A caller's line takes a terminal form, which shows the page pause's
// prompt; the forms for files and pages are a usage error in door mode.
TEST_F(DoorModeTest, ACallersLineTakesOnlyTheTerminalForms) {
  const std::string door_sys = drop_file("DOOR.SYS", door_sys_with_screen_length("10"));
  for (const char* form : {"text", "cells", "html"}) {
    const Finished refused = door({"--drop-file", door_sys, "--output", form});
    EXPECT_EQ(refused.exit_code, 2) << form;
    EXPECT_NE(refused.err.find("--output: in door mode goes with auto, utf8, ansi, ascii or mono"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "") << form;
  }
  const int page =
      lines_before_the_pause(door({"--drop-file", door_sys, "--page-length", "9"}).out);
  ASSERT_GT(page, 0);
  for (const char* form : {"utf8", "ansi", "ascii", "mono"}) {
    const Finished shown = door({"--drop-file", door_sys, "--output", form});
    EXPECT_EQ(shown.exit_code, 0) << form << ": " << shown.err;
    EXPECT_EQ(lines_before_the_pause(shown.out), page) << form;  // the screen's 10 less one
  }
}

class ViewOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::write_log(
        dir / "BINLOG.WYX",
        {testing_support::call_on(12, 10, 0, 5, 1, 28800, "Ann Example", "Utrecht"),
         testing_support::call_on(12, 11, 0, 5, 2, 14400, "Bram", "Delft")});
  }
  Finished view(const std::vector<std::string>& options) const {
    std::vector<std::string> command = {NODEHOST_PROGRAM,    "view",   "--sysdir",
                                        dir.path().string(), "--date", "2026-03-12"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {"--", "0"});
    return run_process(command, kDeadline);
  }
  TempDir dir;
};

uint32_t little_endian(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = width; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST_F(ViewOutputTest, TheBulletinsSauceSaysItsSizeLinesAndDay) {
  const Finished bulletin = view({"--output", "ansi", "--sauce"});
  ASSERT_EQ(bulletin.exit_code, 0) << bulletin.err;
  ASSERT_GT(bulletin.out.size(), 129u);
  const std::string table = bulletin.out.substr(0, bulletin.out.size() - 129);
  const std::string sauce = bulletin.out.substr(table.size() + 1);
  ASSERT_EQ(sauce.substr(0, 7), "SAUCE00");
  EXPECT_EQ(sauce.substr(82, 8), "20260312");
  EXPECT_EQ(little_endian(sauce, 90, 4), table.size());
  const auto lines = static_cast<uint32_t>(std::count(table.begin(), table.end(), '\n'));
  EXPECT_GT(lines, 2u);
  EXPECT_EQ(little_endian(sauce, 98, 2), lines);  // the lines ansilove draws
}

// The local screen's status line, black on grey, as each form draws it.
TEST_F(ViewOutputTest, TheLocalScreenIsShownOnAColourTerminalInItsCharacters) {
  const std::string ansi_cell = "\x1b[0;30;47m\xb3\x1b[0m";
  const std::string utf8_cell = "\x1b[0;30;47m\u2502\x1b[0m";
  struct Case {
    const char* form;
    bool ansi_drawn;
    bool utf8_drawn;
  };
  const Case cases[] = {{"ansi", true, false}, {"utf8", false, true}, {"text", false, false}};
  for (const Case& c : cases) {
    const Finished shown = view({"--output", c.form, "--show-local", "--pause-unit-ms", "0"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out.find(ansi_cell) != std::string::npos, c.ansi_drawn) << c.form;
    EXPECT_EQ(shown.out.find(utf8_cell) != std::string::npos, c.utf8_drawn) << c.form;
  }
}

}  // namespace
