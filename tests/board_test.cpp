// nodehost on a board, each run a real process: the recorder resident from
// the logon event (a call that waits on line) to the logoff event (hangup),
// and bulletins made from cron that leave the board's files alone.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <sstream>

#include "calllog/call_record.h"
#include "tests/board_fixture.h"
#include "tests/held_open.h"
#include "tests/process.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace {

using testing_support::BoardTest;
using testing_support::clock_minutes_ago;
using testing_support::door_sys;
using testing_support::Finished;
using testing_support::kDeadline;
using testing_support::minutes_of;
using testing_support::run_process;
using testing_support::Running;
using testing_support::TempDir;
using testing_support::with_line;

// A hang-up that fails ends the test at once (ASSERT), so the call still
// waiting on line is killed with it rather than waited for.
TEST_F(BoardTest, LogonAndLogoffEventsRecordTheCallAsTheDropFileSaysIt) {
  board_writes(2, clock_minutes_ago(3), 1200, 34567);
  auto call = on_line(2);
  board_writes(2, clock_minutes_ago(3), 1300, 35000);  // the board at the logoff
  const Finished done = hangup(2);
  ASSERT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(done.err, "");
  EXPECT_EQ(call->wait(), 0);

  const auto log = records();
  ASSERT_EQ(log.size(), 1u);
  const calllog::CallRecord& r = log[0];
  EXPECT_EQ(calllog::get_text(r.name), "Ann Example");
  EXPECT_EQ(calllog::get_text(r.location), "Utrecht, NL");
  EXPECT_EQ(r.node.get(), 2);
  EXPECT_EQ(r.baud.get(), 38400);
  EXPECT_EQ(r.kb_up.get(), 100);
  EXPECT_EQ(r.kb_down.get(), 433);
  const int minutes = minutes_of(r);
  EXPECT_TRUE(minutes == 3 || minutes == 4) << minutes;  // whole minutes since 3 to 4 minutes ago
}

TEST_F(BoardTest, TheLogoffMayNameTheDropFileAndTheMinutes) {
  board_writes(3, "10:02", 0, 0);
  auto call = on_line(3);
  std::filesystem::create_directory(dir / "LOGOFF");
  const std::filesystem::path at_logoff = dir / "LOGOFF" / "DOOR.SYS";
  testing_support::write_file(at_logoff, door_sys(3, "10:02", 7, 9));
  ASSERT_EQ(hangup(3, {"--drop-file", at_logoff.string(), "--minutes", "17"}).exit_code, 0);
  EXPECT_EQ(call->wait(), 0);
  const auto log = records();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].login_hour, 10);
  EXPECT_EQ(log[0].login_minute, 2);
  EXPECT_EQ(minutes_of(log[0]), 17);
  EXPECT_EQ(log[0].kb_up.get(), 7);
  EXPECT_EQ(log[0].kb_down.get(), 9);
}

TEST_F(BoardTest, AnOptionGivenWinsOverTheDropFile) {
  board_writes(2, "10:00", 0, 0);
  auto command = logon(2);
  command.insert(command.end(), {"--name", "Bea Example", "--node", "5", "--baud", "0"});
  Running call(command);
  ASSERT_NE(call.read_err_line(kDeadline).find("node 5 on line"), std::string::npos);
  ASSERT_EQ(hangup(5).exit_code, 0);
  EXPECT_EQ(call.wait(), 0);
  const auto log = records();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(calllog::get_text(log[0].name), "Bea Example");
  EXPECT_EQ(calllog::get_text(log[0].location), "Utrecht, NL");  // from the file
  EXPECT_EQ(log[0].node.get(), 5);
  EXPECT_EQ(log[0].baud.get(), 0);
}

TEST_F(BoardTest, ADropFileTheCallCannotUseLeavesNothingOnLine) {
  board_writes(2, "10:00", 0, 0);
  std::string bytes = testing_support::read_file(drop(2));
  bytes.replace(bytes.find("Ann Example"), 11, std::string(40, 'n'));
  testing_support::write_file(drop(2), bytes);
  const Finished refused = run_process(logon(2), kDeadline);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "nodehost: " + drop(2).string() + ": line 10: the name '" +
                             std::string(40, 'n') + "' is longer than 35 characters\n");
  EXPECT_NE(hangup(2).err.find("has no call on line"), std::string::npos);
}

TEST_F(BoardTest, NoCallOnLineIsAClearError) {
  const Finished none = hangup(4);
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "nodehost: node 4 has no call on line\n");
}

TEST_F(BoardTest, ASecondCallOnANodeWithOneIsRefused) {
  board_writes(2, "10:00", 0, 0);
  auto first = on_line(2);
  const Finished second = run_process(logon(2), kDeadline);
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.err, "nodehost: node 2 already has a call on line\n");
  ASSERT_EQ(hangup(2).exit_code, 0);
  EXPECT_EQ(first->wait(), 0);
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(BoardTest, AKilledWaitingCallBlocksNothing) {
  board_writes(2, "10:00", 0, 0);
  {
    auto killed = on_line(2);
    kill(killed->pid(), SIGKILL);
    EXPECT_EQ(killed->wait(), -1);
  }
  EXPECT_NE(hangup(2).err.find("has no call on line"), std::string::npos);
  auto next = on_line(2);
  ASSERT_EQ(hangup(2).exit_code, 0);
  EXPECT_EQ(next->wait(), 0);
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(BoardTest, AHangUpThatAppendsNoRecordSaysSo) {
  board_writes(2, "10:00", 0, 0);
  testing_support::write_file(dir / "BINLOG.WYX", "");
  testing_support::HeldOpen other_node(dir.path(), "C:\\BBS\\BINLOG.WYX", 0x21);
  ASSERT_TRUE(other_node.opened());
  auto command = logon(2);
  command.insert(command.end(), {"--share-retry-ms", "50"});
  Running call(command);
  ASSERT_NE(call.read_err_line(kDeadline).find("on line"), std::string::npos);
  const Finished done = hangup(2);
  EXPECT_EQ(done.exit_code, 1);
  EXPECT_EQ(done.err, "nodehost: node 2: no call recorded: " + (dir / "BINLOG.WYX").string() +
                          ": held by another node\n");
  EXPECT_EQ(call.wait(), 1);
  EXPECT_NE(host_log().find("node 2  node 2: no call recorded: "), std::string::npos) << host_log();
  EXPECT_TRUE(records().empty());
}

TEST_F(BoardTest, SigtermStillHangsUp) {
  board_writes(2, "10:00", 0, 0);
  auto call = on_line(2);
  kill(call->pid(), SIGTERM);
  EXPECT_EQ(call->wait(), 0);
  EXPECT_EQ(records().size(), 1u);
}

// At a hang-up by signal nobody is there to answer: a drop file the call
// cannot read is said in the host's log, and the call hangs up with the
// totals of its logon.
TEST_F(BoardTest, ABrokenDropFileAtAHangUpBySignalIsSaidAndTheCallHangsUp) {
  board_writes(1, "10:00", 0, 3);
  auto call = on_line(1);
  testing_support::write_file(drop(1), "COM1:\r\n");
  kill(call->pid(), SIGHUP);
  EXPECT_EQ(call->wait(), 0);
  EXPECT_NE(host_log().find(drop(1).string() + " line 2: missing"), std::string::npos)
      << host_log();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].kb_down.get(), 0);
}

// The logoff's drop file as the hang-up names it: a relative name is the
// hang-up's own, and a name the line to the call cannot carry is refused.
TEST_F(BoardTest, TheLogoffsDropFileIsNamedFromTheHangUpsFolder) {
  board_writes(3, "10:00", 0, 0);
  auto call = on_line(3);
  const Finished refused = hangup(3, {"--drop-file", "LOGOFF\nDOOR.SYS"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err,
            "nodehost hangup: --drop-file: a path with a line break (see 'nodehost hangup "
            "--help')\n");
  std::filesystem::create_directory(dir / "LOGOFF");
  testing_support::write_file(dir / "LOGOFF" / "DOOR.SYS", door_sys(3, "10:00", 7, 9));
  const Finished done = run_process(
      {"/bin/sh", "-c",
       "cd \"$0\" && exec \"$1\" hangup --sysdir . --node 3 --drop-file LOGOFF/DOOR.SYS",
       dir.path().string(), NODEHOST_PROGRAM},
      kDeadline);
  ASSERT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(call->wait(), 0);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].kb_up.get(), 7);
  EXPECT_EQ(records()[0].kb_down.get(), 9);
}

TEST_F(BoardTest, ALocalLogonAndANameThatJustFitsAreRecordedAsTheDropFileSays) {
  struct Case {
    int line;
    std::string text;
    int32_t baud;
    std::string name;
  };
  const Case cases[] = {
      {1, "COM0:", 0, "Ann Example"},                           // a local logon
      {10, std::string(35, 'n'), 38400, std::string(35, 'n')},  // the longest name
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "BINLOG.WYX");
    board_writes(2, "10:00", 0, 0);
    testing_support::write_file(drop(2),
                                with_line(testing_support::read_file(drop(2)), c.line, c.text));
    const Finished call = run_process({NODEHOST_PROGRAM, "call", "--sysdir", dir.path().string(),
                                       "--drop-file", drop(2).string()},
                                      kDeadline);
    ASSERT_EQ(call.exit_code, 0) << call.err;
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].baud.get(), c.baud) << c.line;
    EXPECT_EQ(calllog::get_text(records()[0].name), c.name) << c.line;
  }
}

// A caller's drop files written in UTF-8 by one board and in CP437 by
// another give the same record, so the statistics count one caller.
TEST_F(BoardTest, DropFilesInEitherCharacterSetRecordOneCaller) {
  const std::filesystem::path fixtures = DROP_FILES_DIR;
  for (const char* file :
       {"utf8/DOOR.SYS", "cp437/DOOR.SYS", "utf8/DORINFO1.DEF", "cp437/DORINFO1.DEF"}) {
    const Finished call = run_process({NODEHOST_PROGRAM, "call", "--sysdir", dir.path().string(),
                                       "--drop-file", (fixtures / file).string()},
                                      kDeadline);
    ASSERT_EQ(call.exit_code, 0) << file << ": " << call.err;
  }
  const auto log = records();
  ASSERT_EQ(log.size(), 4u);
  for (size_t at = 0; at < log.size(); ++at) {
    EXPECT_EQ(calllog::get_text(log[at].name), at < 2 ? "Dieter M\x81ller" : "DIETER M\x9aLLER");
  }
  const Finished stats = run_process(
      {NODEHOST_PROGRAM, "stats", "--sysdir", dir.path().string(), "--output", "text"}, kDeadline);
  ASSERT_EQ(stats.exit_code, 0) << stats.err;
  const std::regex busiest(" (Dieter Müller|DIETER MÜLLER) +(?:▄)+ +2 +0");
  std::istringstream lines(stats.out);
  int found = 0;
  for (std::string line; std::getline(lines, line);)
    found += std::regex_match(line, busiest) ? 1 : 0;
  EXPECT_EQ(found, 2) << stats.out;
}

// The runs that make a bulletin or page: they change nothing on the board.
const std::vector<std::vector<std::string>> kBulletinForms = {
    {"--output", "html"}, {"--output", "ansi", "--sauce"}, {"--output", "utf8", "--read-only"}};

Finished run_bulletin(const TempDir& dir, const std::vector<std::string>& form) {
  std::vector<std::string> command = {NODEHOST_PROGRAM, "view", "--sysdir", dir.path().string()};
  command.insert(command.end(), form.begin(), form.end());
  command.insert(command.end(), {"--", "0", "L"});
  return run_process(command, kDeadline);
}

// A bulletin or page leaves the node's activity file as it was; a caller's
// run writes it.
TEST(BulletinTest, ReadOnlyRunsLeaveTheBoardAlone) {
  TempDir dir;
  ASSERT_EQ(run_process({NODEHOST_PROGRAM, "call", "--sysdir", dir.path().string(), "--name",
                         "Ann Example"})
                .exit_code,
            0);
  testing_support::write_file(dir / "USERDOES.1", "the caller on node 1");
  for (const auto& form : kBulletinForms) {
    const Finished bulletin = run_bulletin(dir, form);
    EXPECT_EQ(bulletin.exit_code, 0) << bulletin.err;
    EXPECT_NE(bulletin.out.find("Ann Example"), std::string::npos) << form[1];
    EXPECT_EQ(testing_support::read_file(dir / "USERDOES.1"), "the caller on node 1") << form[1];
  }
  const Finished caller = run_process(
      {NODEHOST_PROGRAM, "view", "--sysdir", dir.path().string(), "--output", "text", "--", "0"},
      kDeadline);
  EXPECT_EQ(caller.exit_code, 0);
  EXPECT_NE(testing_support::read_file(dir / "USERDOES.1"), "the caller on node 1");
}

// A bulletin or page that drew no table fails, saying why in one line, so
// that cron's `... > NEW && mv NEW OLD` keeps the last whole one; a caller's
// run of the viewer still ends as the viewer does.
TEST(BulletinTest, ABulletinThatDrewNoTableFails) {
  struct Case {
    const char* what;
    bool log;
    std::vector<std::string> options;
    std::string says;
  };
  const Case cases[] = {
      {"no caller log",
       false,
       {},
       "nodehost: node 1: no caller log opened, the caller saw nothing"},
      {"no memory for the records",
       true,
       {"--memory-limit", "1000"},
       "nodehost: node 1: no table drawn: the host's memory refused the viewer 40000 bytes "
       "(--memory-limit 1000)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.log)
      testing_support::write_log(dir / "BINLOG.WYX",
                                 {testing_support::call_on(12, 8, 0, 10, 1, 9600, "Ann", "")});
    for (auto form : kBulletinForms) {
      form.insert(form.end(), c.options.begin(), c.options.end());
      const Finished bulletin = run_bulletin(dir, form);
      EXPECT_EQ(bulletin.exit_code, 1) << form[1];
      EXPECT_EQ(bulletin.err.rfind(c.says, 0), 0u) << bulletin.err;
      EXPECT_EQ(std::count(bulletin.err.begin(), bulletin.err.end(), '\n'), 1) << bulletin.err;
    }
    std::vector<std::string> command = {NODEHOST_PROGRAM,    "view",     "--sysdir",
                                        dir.path().string(), "--output", "text"};
    command.insert(command.end(), c.options.begin(), c.options.end());
    command.insert(command.end(), {"--", "0"});
    const Finished caller = run_process(command, kDeadline);
    EXPECT_EQ(caller.exit_code, 0) << caller.err;
    EXPECT_EQ(caller.out, "");
    EXPECT_EQ(caller.err.rfind(c.says, 0), 0u) << caller.err;
  }
}

}  // namespace
