/*
 * Tests the recorder's pure functions with tables of cases, and the built plug-in with whole calls
 * in a temporary directory. A call runs through log_on, which builds a session, fills its user
 * record and starts the module, and then hang_up, which sets the minutes and yells and raises the
 * event. Between the two a test may change the user record or arrange a fault; faults belong to
 * the session, which log_on replaces, so they must be set after it. Results are read from the log
 * files, the user record and the trace of host services.
 */
#include "callrec/recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "calllog/call_record.h"
#include "host/abi/bytes.h"
#include "host/abi/user_record.h"
#include "nodehost/session/file_report.h"
#include "nodehost/session/plugin_module.h"
#include "nodehost/session/session.h"
#include "tests/count_of.h"
#include "tests/session_config.h"
#include "tests/temp_dir.h"

namespace callrec {
namespace {

using calllog::CallRecord;
using calllog::get_text;
using nodehost::PluginModule;
using nodehost::Session;
using testing_support::TempDir;

TEST(NameModeTest, LastCharacterOfTheStartNameWhenAlone) {
  struct Case {
    const char* name;
    int16_t argc;
    NameMode expected;
  };
  const Case cases[] = {
      {"CALLREC1", 1, NameMode::RealName},       {"CALLREC4", 1, NameMode::RealName},
      {"CALLREC7", 1, NameMode::RealName},       {"CALLREC2", 1, NameMode::AliasIfFlagged},
      {"CALLREC5", 1, NameMode::AliasIfFlagged}, {"CALLREC8", 1, NameMode::AliasIfFlagged},
      {"CALLREC3", 1, NameMode::AliasAlways},    {"CALLREC6", 1, NameMode::AliasAlways},
      {"CALLREC9", 1, NameMode::AliasAlways},    {"CALLREC0", 1, NameMode::RealName},
      {"CALLREC", 1, NameMode::RealName},        {"", 1, NameMode::RealName},
      {"CALLREC3", 2, NameMode::RealName},       {"CALLREC5", 3, NameMode::RealName},
      {"CALLREC3", 0, NameMode::RealName},
  };
  for (const Case& c : cases) {
    // The array is the same length for every case, so argc alone says how many arguments count.
    // With argc 0 the mode must stay, although argv[0] ends in 3.
    const char* argv[] = {c.name, "X", "Y", nullptr};
    EXPECT_EQ(name_mode_for(NameMode::RealName, c.argc, argv), c.expected)
        << c.name << " with " << c.argc << " arguments";
  }
  // The table starts from RealName and so cannot tell "unchanged" from "RealName chosen". Starting
  // from AliasAlways shows that a final 0 keeps the current mode.
  const char* unchanged[] = {"CALLREC0", nullptr};
  EXPECT_EQ(name_mode_for(NameMode::AliasAlways, 1, unchanged), NameMode::AliasAlways);
}

TEST(LogoutTimeTest, CarriesWholeHoursWithoutWrapping) {
  struct Case {
    uint8_t logon[3];
    uint16_t minutes;
    uint8_t hour, minute, second;
  };
  // In the last case 1439 minutes are 23 hours and 59 minutes, so 12:00:30 becomes 35:59:30; the
  // seconds pass through untouched.
  const Case cases[] = {
      {{23, 50, 7}, 20, 24, 10, 7},     // past midnight: hour 24
      {{10, 30, 15}, 300, 15, 30, 15},  // five whole hours
      {{9, 5, 59}, 0, 9, 5, 59},        // no time on line
      {{0, 59, 0}, 1, 1, 0, 0},        {{12, 0, 30}, 1439, 35, 59, 30},
  };
  for (const Case& c : cases) {
    const LogoutTime t = logout_time(c.logon, c.minutes);
    EXPECT_EQ(t.hour, c.hour) << c.minutes;
    EXPECT_EQ(t.minute, c.minute) << c.minutes;
    EXPECT_EQ(t.second, c.second) << c.minutes;
  }
}

// Nothing checks the field's size here, so the text and its NUL must fit.
void put_user_text(uint8_t* user, size_t offset, const char* text) {
  std::strcpy(reinterpret_cast<char*>(user + offset), text);
}

// One node with the recorder loaded at logon, 12 March at 23:50:07.
class RecorderTest : public ::testing::Test {
 protected:
  // May be called repeatedly in one test. Each call gets a new session and a freshly loaded
  // module, but the directory stays, so BINLOG.WYX keeps growing from call to call.
  void log_on(const std::vector<std::string>& argv = {"CALLREC"}) {
    recorder.reset();  // unloaded first, so the next load starts from fresh static data
    session.reset();
    nodehost::SessionConfig config = testing_support::session_config(dir.path());
    config.node = 2;
    config.logon = std::chrono::sys_days{std::chrono::year{2026} / 3 / 12} +
                   std::chrono::hours{23} + std::chrono::minutes{50} + std::chrono::seconds{7};
    config.baud = 28800;
    config.share_retry = std::chrono::milliseconds(0);
    config.service_trace = &trace;
    session = std::make_unique<Session>(config);
    // The user record is filled before the start because the recorder copies the guarded word and
    // both totals, 1000 KB down and 50 KB up, while it starts. What a test changes later is a
    // change during the call.
    uint8_t* user = session->user_record();
    put_user_text(user, kUserName, "Ann Example");
    put_user_text(user, kUserAlias, "Annie");
    put_user_text(user, kUserLocation, "Utrecht");
    put_user_text(user, kUserText, "ANSI");
    pex_store_le16(user + kUserWord, 0x1234);
    pex_store_le32(user + kUserFlags, user_flags);
    pex_store_le32(user + kUserKbDownTotal, 1000);
    pex_store_le32(user + kUserKbUpTotal, 50);
    pex_store_le16(user + kUserGuardedWord, guarded);
    recorder = std::make_unique<PluginModule>(CALLREC_MODULE);
    ASSERT_EQ(recorder->start(*session, argv), kPexStayLoaded);
  }

  // The default of 20 minutes carries the 23:50 logon past midnight, so the record says 24:10.
  void hang_up(uint16_t minutes = 20) {
    session->set_minutes_online(minutes);
    session->set_yell_count(3);
    ASSERT_TRUE(session->raise_event(kEventHangUp));
  }

  uint8_t* user() { return session->user_record(); }
  std::string log_bytes() { return testing_support::read_file(dir / "BINLOG.WYX"); }
  std::vector<CallRecord> records() { return calllog::records_of(log_bytes()); }
  std::string host_log() { return testing_support::read_file(dir / "NODEHOST.LOG"); }
  int log_lines() { return testing_support::count_of(host_log(), kLogLine); }

  TempDir dir;
  // The session's config points here, so the trace is declared before `session` and outlives it.
  std::vector<std::string> trace;  // the services the recorder called, in order
  // log_on copies this and `guarded` into the user record, so a test sets them before calling it.
  uint32_t user_flags = 0;
  uint16_t guarded = 0;
  std::unique_ptr<Session> session;
  // Declared behind `session`, so the module is destroyed first, the same order that log_on keeps.
  std::unique_ptr<PluginModule> recorder;
};

TEST_F(RecorderTest, HangUpCreatesTheLogWithTheWholeRecord) {
  user_flags = 0x80000401;  // bit 11 clear: the name is logged
  log_on();
  pex_store_le32(user() + kUserKbDownTotal, 990);  // the total fell by 10
  // Less the 50 KB held at the logon, this gives the 12345 expected below.
  pex_store_le32(user() + kUserKbUpTotal, 12395);
  hang_up();
  ASSERT_EQ(log_bytes().size(), 200u);
  const CallRecord r = records()[0];
  EXPECT_EQ(r.day, 12);
  EXPECT_EQ(r.month, 3);
  EXPECT_EQ(r.year, 126);
  EXPECT_EQ(r.login_hour, 23);
  EXPECT_EQ(r.login_minute, 50);
  EXPECT_EQ(r.login_second, 7);
  EXPECT_EQ(r.logout_hour, 24);
  EXPECT_EQ(r.logout_minute, 10);
  EXPECT_EQ(r.logout_second, 7);
  EXPECT_EQ(get_text(r.name), "Ann Example");
  EXPECT_EQ(get_text(r.location), "Utrecht");
  EXPECT_EQ(get_text(r.user_text), "ANSI");
  EXPECT_EQ(r.baud.get(), 28800);
  EXPECT_EQ(r.node.get(), 2);
  EXPECT_EQ(r.kb_down.get(), -10);
  EXPECT_EQ(r.kb_up.get(), 12345);
  EXPECT_EQ(r.yells.get(), 3);
  EXPECT_EQ(r.user_word.get(), 0x1234);
  EXPECT_EQ(r.user_flags.get(), 0x80000401u);
  EXPECT_EQ(std::string(r.spare_text, sizeof r.spare_text), std::string(35, ' ') + '\0');
  EXPECT_EQ(std::string(r.spare_tail, sizeof r.spare_tail), '\0' + std::string(43, ' ') + '\0');
  EXPECT_EQ(log_lines(), 1);
  // The host's own line carries a real date, so the moment that the record calls 24:10:07 on the
  // 12th is 00:10:07 on the 13th here.
  EXPECT_NE(host_log().find("2026-03-13 00:10:07 node 2  "), std::string::npos);
  // The hang-up must give back the path's memory and close the log's handle.
  EXPECT_EQ(session->memory().blocks_in_use(), 0u);
  EXPECT_EQ(session->files().open_handles(), 0u);
}

TEST_F(RecorderTest, CallsTheHostInTheOrderOfItsSteps) {
  // An existing log leads open_log to the plain open instead of open-or-create. Its length of 0 is
  // a record boundary, so one seek is enough.
  testing_support::write_file(dir / "BINLOG.WYX", "");
  log_on();
  EXPECT_EQ(trace, std::vector<std::string>{"install_handler"});
  // Drops the logon's entry, so that the comparison below covers the hang-up alone.
  trace.clear();
  hang_up();
  const std::vector<std::string> expected = {
      "mem_alloc", "format_into", "file_exists", "file_open", "minutes_online",
      "file_seek", "file_write",  "file_close",  "mem_free",  "log"};
  EXPECT_EQ(trace, expected);
}

TEST_F(RecorderTest, AppendsBehindTheExistingRecords) {
  CallRecord old = calllog::blank_record();
  calllog::put_text(old.name, "Older Caller");
  std::string one;
  calllog::append_record(one, old);
  testing_support::write_file(dir / "BINLOG.WYX", one + one + one);
  log_on();
  hang_up();
  const std::string bytes = log_bytes();
  ASSERT_EQ(bytes.size(), 800u);
  EXPECT_EQ(bytes.substr(0, 600), one + one + one);
  EXPECT_EQ(get_text(records()[3].name), "Ann Example");
}

TEST_F(RecorderTest, NewRecordStartsBehindTheLastWholeRecordAfterACrash) {
  CallRecord old = calllog::blank_record();
  calllog::put_text(old.name, "Older Caller");
  std::string whole;
  calllog::append_record(whole, old);
  // A torn tail, in a file whose name on disk is in lower case.
  testing_support::write_file(dir / "binlog.wyx", whole + std::string(50, 'x'));
  log_on();
  hang_up();
  const std::string bytes = testing_support::read_file(dir / "binlog.wyx");
  // The log held 250 bytes, so the record goes to 200 and ends at 400, covering all 50 torn bytes.
  // Had the recorder missed the lower-case name and made a second file, this one would still have
  // 250.
  ASSERT_EQ(bytes.size(), 400u);
  EXPECT_EQ(bytes.substr(0, 200), whole);
  const CallRecord added = calllog::records_of(bytes)[1];
  EXPECT_EQ(get_text(added.name), "Ann Example");
}

TEST_F(RecorderTest, NameModeChoosesNameOrAlias) {
  struct Case {
    const char* start_name;
    uint32_t flags;
    const char* logged;
  };
  const Case cases[] = {{"CALLREC5", kUserFlagAlias, "Annie"},
                        {"CALLREC5", 0, "Ann Example"},
                        {"CALLREC3", 0, "Annie"},
                        {"CALLREC1", kUserFlagAlias, "Ann Example"}};
  for (const Case& c : cases) {
    user_flags = c.flags;
    log_on({c.start_name});
    hang_up();
    // All cases append to the same log, so the last record is the one from this case's call.
    EXPECT_EQ(get_text(records().back().name), c.logged) << c.start_name << " flags " << c.flags;
  }
  log_on({"CALLREC3", "EXTRA"});  // any further argument turns the choice off
  hang_up();
  EXPECT_EQ(get_text(records().back().name), "Ann Example");
}

TEST_F(RecorderTest, GuardedWordLeavesTheCallWithItsLogonValueAtMost80) {
  struct Case {
    uint16_t at_logon;
    uint16_t during;
    uint16_t after;
  };
  // {5, 9, 5} shows a change during the call undone, and {81, 81, 0} a logon value just over the
  // limit. In {0xFFFF, 3, 0} the 3 is within the limit, yet it is the logon value that decides.
  const Case cases[] = {{80, 80, 80}, {81, 81, 0}, {5, 9, 5}, {0, 500, 0}, {0xFFFF, 3, 0}};
  for (const Case& c : cases) {
    guarded = c.at_logon;
    log_on();
    // The copy holds the value as found, even 0xFFFF; the limit is applied when the word is
    // restored.
    EXPECT_EQ(pex_load_le16(user() + kUserGuardCopy), c.at_logon);
    pex_store_le16(user() + kUserGuardedWord, c.during);
    hang_up();
    EXPECT_EQ(pex_load_le16(user() + kUserGuardedWord), c.after) << c.at_logon;
  }
}

TEST_F(RecorderTest, NoMemoryForThePathGivesNoRecordButTheLogLine) {
  log_on();
  // The path buffer is the recorder's first request for memory, as the logon makes none. Without
  // it the recorder never gets as far as opening the log.
  session->memory().refuse_request(1);
  hang_up();
  EXPECT_FALSE(std::filesystem::exists(dir / "BINLOG.WYX"));
  EXPECT_EQ(log_lines(), 1);
}

TEST_F(RecorderTest, LogHeldByAnotherNodeGivesNoRecordButTheLogLine) {
  testing_support::write_file(dir / "BINLOG.WYX", "");
  nodehost::DosMount mount("C:\\BBS\\", dir.path());
  // A second file layer over the same directory plays the other node. It stays in scope to the end
  // of the test, so its handle still holds the log during the hang-up.
  nodehost::DosFiles other_node(mount, std::chrono::milliseconds(0));
  ASSERT_GE(other_node.open("C:\\BBS\\BINLOG.WYX", kOpenWriteDenyWrite), 0);
  log_on();
  hang_up();
  EXPECT_EQ(log_bytes().size(), 0u);
  EXPECT_EQ(log_lines(), 1);
  // The path must be freed on the way out after a failed open too.
  EXPECT_EQ(session->memory().blocks_in_use(), 0u);
}

TEST_F(RecorderTest, ShortWriteIsCutBackSoNoPartialRecordStays) {
  if (!nodehost::kFaultSeam)
    GTEST_SKIP() << "the file layer's fault seam is left out of optimised builds";

  // 0 and 199 are the two ends of a short write, 200 being a whole record. The log's 400 filler
  // bytes count as two records, so the cut must fall back to exactly 400.
  for (const uint16_t written : std::initializer_list<uint16_t>{0, 1, 120, 199}) {
    testing_support::write_file(dir / "BINLOG.WYX", std::string(400, 'r'));
    // Removed in each round, so that log_lines counts this hang-up's line alone.
    std::filesystem::remove(dir / "NODEHOST.LOG");
    log_on();
    session->files().faults().short_write_at = 1;
    session->files().faults().short_write_bytes = written;
    hang_up();
    EXPECT_EQ(log_bytes(), std::string(400, 'r')) << written << " bytes written";
    EXPECT_EQ(log_lines(), 1);
  }
}

// Every file operation of a hang-up failing in turn: the log keeps its records
// unchanged and gains at most one whole record; the log line is always written.
TEST_F(RecorderTest, AnyFailingFileOperationLeavesTheLogWhole) {
  if (!nodehost::kFaultSeam)
    GTEST_SKIP() << "the file layer's fault seam is left out of optimised builds";

  const std::string before(400, 'r');
  bool ran_clean = false;
  // Fails the first file operation, then the second, and so on. Once a hang-up makes fewer
  // operations than `failing`, the fault was never reached: that run is clean, must add its
  // record, and ends the loop.
  for (int failing = 1; !ran_clean; ++failing) {
    // Ends the test if no clean run ever comes, where the loop would otherwise go on for good.
    ASSERT_LT(failing, 50);
    testing_support::write_file(dir / "BINLOG.WYX", before);
    std::filesystem::remove(dir / "NODEHOST.LOG");
    log_on();
    auto& faults = session->files().faults();
    // Clears the counts after the logon, so that numbering starts with the hang-up's own
    // operations.
    faults = {};
    faults.fail_at = failing;
    hang_up();
    ran_clean = faults.operations < failing;
    const std::string after = log_bytes();
    EXPECT_EQ(after.substr(0, 400), before) << "operation " << failing;
    // A failure after the write (the close) may keep the new record; nothing else may.
    if (ran_clean) {
      EXPECT_EQ(after.size(), 600u);
    } else {
      EXPECT_TRUE(after.size() == 400 || after.size() == 600)
          << "operation " << failing << " left " << after.size() << " bytes";
    }
    EXPECT_EQ(log_lines(), 1) << "operation " << failing;
    EXPECT_EQ(session->memory().blocks_in_use(), 0u);
  }
}

// What a hang-up says of its record agrees with the log at every failure of
// the write's flush: kept only when flushed; a record whose flush failed is
// taken back out (not kept); one that cannot be taken back is not known. The
// earlier records never change.
TEST_F(RecorderTest, TheOutcomeOfAHangUpAgreesWithTheLogWhenAFlushFails) {
  using nodehost::Recorded;
  struct Case {
    int fail_at;   // the file operation that fails, 0 none
    int flush_at;  // the flush that fails, 0 none
    int flushes;   // how many flushes fail from there
    Recorded said;
    size_t bytes;  // the log's length after
  };
  // With one failing flush the record is taken back out, leaving 400 bytes. With two, the removal
  // is not confirmed either, so the outcome is in doubt although the file reads 400. A fault set
  // for a second flush changes nothing when the first succeeds. Operation 5 is the close, after
  // the exists test, open, seek and write.
  const Case cases[] = {
      {0, 0, 1, Recorded::Kept, 600},    {0, 1, 1, Recorded::NotKept, 400},
      {0, 1, 2, Recorded::InDoubt, 400}, {0, 2, 1, Recorded::Kept, 600},
      {5, 0, 1, Recorded::InDoubt, 600},  // the close: its handle never flushed
  };
  const std::string before(400, 'r');
  for (const Case& c : cases) {
    testing_support::write_file(dir / "BINLOG.WYX", before);
    log_on();
    auto& faults = session->files().faults();
    faults = {};
    faults.fail_at = c.fail_at;
    faults.fail_flush_at = c.flush_at;
    faults.failing_flushes = c.flushes;
    hang_up();
    // Asked before the next log_on replaces the session that holds the outcome.
    const nodehost::CallOutcome outcome = nodehost::recorded_call(*session);
    const std::string after = log_bytes();
    const auto at = "fail_at " + std::to_string(c.fail_at) + ", flush " +
                    std::to_string(c.flush_at) + "+" + std::to_string(c.flushes);
    EXPECT_EQ(outcome.recorded, c.said) << at << ": " << outcome.why;
    EXPECT_EQ(after.size(), c.bytes) << at;
    EXPECT_EQ(after.substr(0, 400), before) << at;
    // A reason is given exactly when the record is not known to be kept.
    EXPECT_EQ(outcome.why.empty(), c.said == Recorded::Kept) << at << ": " << outcome.why;
  }
}

}  // namespace
}  // namespace callrec
