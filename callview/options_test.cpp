// The viewer's routines driven one by one over the stand-in host's services.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "callview/viewer.h"
#include "host/plugin.h"
#include "nodehost/session/session.h"
#include "tests/count_of.h"
#include "tests/session_config.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace callview {
namespace {

using calllog::CallRecord;
using testing_support::call_on;
using testing_support::TempDir;
using testing_support::write_log;

// A host session for 12 March with the viewer's routines attached to it.
class ViewerRoutinesTest : public ::testing::Test {
 protected:
  // The multitasker member is read here, so a test that wants another one sets it before calling
  // start. Attaching comes last because it needs the session's services and variables.
  void start(uint8_t day = 12) {
    nodehost::SessionConfig config = testing_support::session_config(dir.path(), day);
    config.multitasker = multitasker;
    config.local_screen_file = dir / "screen.txt";
    config.caller_out = &screen;
    session = std::make_unique<nodehost::Session>(config);
    host::attach(session->services(), session->variables());
  }

  // Takes the arguments by value: argv needs writable characters, and the strings must stay alive
  // until the scan is over.
  ViewerOptions scanned(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args)
      argv.push_back(arg.data());
    ViewerOptions options;
    scan_options(options, static_cast<int16_t>(argv.size()), argv.data());
    return options;
  }

  // The buffer belongs to whoever called load_records. The records are copied out before it is
  // freed, so the tests hold values and need no cleanup of their own.
  std::vector<CallRecord> loaded(const ViewerOptions& options) {
    const RecordBuffer buffer = load_records(options);
    std::vector<CallRecord> out;
    for (int16_t k = 0; k < buffer.kept; ++k)
      out.push_back(buffer.record(k));
    host_free(buffer.bytes);
    return out;
  }

  // Sets the path directly, so the loading tests do not depend on choose_log. With an empty path
  // load_records would return no records.
  ViewerOptions with_log(ViewerOptions options = {}) {
    // The session's C:\BBS is the temporary directory, so this names the log the tests write
    // there.
    std::strcpy(options.log_path, "C:\\BBS\\BINLOG.WYX");
    return options;
  }

  // The session is declared last and so destroyed first, while the directory and the stream it was
  // given still exist.
  TempDir dir;
  std::ostringstream screen;  // the caller's screen, as text
  nodehost::Multitasker multitasker = nodehost::Multitasker::None;
  std::unique_ptr<nodehost::Session> session;
};

TEST_F(ViewerRoutinesTest, OptionScan) {
  start();
  struct Case {
    std::vector<std::string> args;  // from argv[0]
    int16_t node_selector, days_back, record_limit, node_filter;
    bool show_local;
  };
  // Later arguments overwrite earlier ones: TWO then ONE leaves 1 day, 50 then 20 leaves a limit
  // of 20. Numbers are read from their leading digits, so 50X is 50 and 12x is 12. The limit stops
  // at 327 because 327 * 200 = 65400 bytes still fit the 16-bit size given to host_alloc, while
  // 328 records would need 65600.
  const Case cases[] = {
      {{"CALLVIEW", "0"}, 0, 0, 200, 0, false},
      {{"CALLVIEW", "3", "ONE", "THREE"}, 3, 3, 200, 0, false},
      {{"CALLVIEW", "0", "TWO", "ONE"}, 0, 1, 200, 0, false},
      {{"CALLVIEW", "0", "one"}, 0, 0, 200, 0, false},  // compared exactly as written
      {{"CALLVIEW", "ONE"}, 0, 0, 200, 0, false},       // argument 1 is the node selector
      {{"CALLVIEW", "0", "50"}, 0, 0, 50, 0, false},
      {{"CALLVIEW", "0", "50X"}, 0, 0, 50, 0, false},
      {{"CALLVIEW", "0", "50", "20"}, 0, 0, 20, 0, false},
      {{"CALLVIEW", "0", "400"}, 0, 0, 327, 0, false},  // held to what the buffer holds
      {{"CALLVIEW", "0", "0"}, 0, 0, 0, 0, false},
      {{"CALLVIEW", "0", "/N=4"}, 0, 0, 200, 4, false},
      {{"CALLVIEW", "0", "/N:4"}, 0, 0, 200, 4, false},
      {{"CALLVIEW", "0", "/N12"}, 0, 0, 200, 2, false},  // the third character is skipped
      {{"CALLVIEW", "0", "/N5"}, 0, 0, 200, 0, false},   // three characters: nothing
      {{"CALLVIEW", "0", "/n=4"}, 0, 0, 200, 0, false},
      {{"CALLVIEW", "0", "/X=4"}, 0, 0, 200, 0, false},
      {{"CALLVIEW", "0", "/NODE4"}, 0, 0, 200, 0, false},  // "DE4" has no leading digits
      {{"CALLVIEW", "0", "/N= 4"}, 0, 0, 200, 0, false},   // no blank skipped: every node kept
      {{"CALLVIEW", "0", "/N=-4"}, 0, 0, 200, 0, false},   // no sign read
      {{"CALLVIEW", "+4"}, 0, 0, 200, 0, false},           // all nodes
      {{"CALLVIEW", "-4"}, 0, 0, 200, 0, false},
      {{"CALLVIEW", " 4"}, 0, 0, 200, 0, false},
      {{"CALLVIEW", "0", "L"}, 0, 0, 200, 0, true},
      {{"CALLVIEW", "0", "LOCAL"}, 0, 0, 200, 0, true},
      {{"CALLVIEW", "0", "l"}, 0, 0, 200, 0, false},
      {{"CALLVIEW", "0", "L", "ONE"}, 0, 1, 200, 0, false},  // an L that is not last
      {{"CALLVIEW", "L"}, 0, 0, 200, 0, true},               // the selector is also the last
      {{"CALLVIEW", "12x", "ONE", "30", "/N=7", "L"}, 12, 1, 30, 7, true},
      {{"CALLVIEW"}, 0, 0, 200, 0, false},  // no argument at all
      {{"LASTCALL"}, 0, 0, 200, 0, false},  // the name is never the local switch
  };
  for (const Case& c : cases) {
    const ViewerOptions o = scanned(c.args);
    // The arguments joined together tell which case failed.
    std::string what;
    for (const auto& a : c.args)
      what += a + " ";
    EXPECT_EQ(o.node_selector, c.node_selector) << what;
    EXPECT_EQ(o.days_back, c.days_back) << what;
    EXPECT_EQ(o.record_limit, c.record_limit) << what;
    EXPECT_EQ(o.node_filter, c.node_filter) << what;
    EXPECT_EQ(o.show_local, c.show_local) << what;
  }
}

TEST_F(ViewerRoutinesTest, ChoosesTheHostsLogOnlyWhenOursIsMissing) {
  start();
  char scratch[kScratchPathSize];
  ViewerOptions options;
  choose_log(options, scratch);
  EXPECT_STREQ(options.log_path, "C:\\BBS\\BINLOG.PB");
  // A log without records is enough: the choice looks at whether the file is there, not at what it
  // holds. The lower-case name also shows that the path is matched without regard to case.
  write_log(dir / "binlog.wyx", {});
  choose_log(options, scratch);
  EXPECT_STREQ(options.log_path, "C:\\BBS\\BINLOG.WYX");
}

TEST_F(ViewerRoutinesTest, SkippedRecordsNeverEndTheLoading) {
  start();
  write_log(dir / "BINLOG.WYX",
            {call_on(12, 8, 0, 5, 1, 9600, "Today Early", ""),
             call_on(1, 9, 0, 5, 1, 0, "Old Local", ""),      // skipped: a local logon
             call_on(2, 9, 0, 5, 3, 9600, "Old Node 3", ""),  // skipped by the node filter
             call_on(12, 10, 0, 5, 1, 9600, "Today Late", "")});
  ViewerOptions options = with_log();
  options.node_filter = 1;
  // Loading runs from the last record back. Both old records are too old for days_back 0, as 2 + 0
  // and 1 + 0 are below 12, and would end the loading if their dates were looked at before the
  // filters. Today Early is reached only because they are skipped first.
  const auto kept = loaded(options);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(calllog::get_text(kept[0].name), "Today Late");  // newest first
  EXPECT_EQ(calllog::get_text(kept[1].name), "Today Early");
}

// A record of zeros (no call) at the newest end is read once more, then
// skipped as a local logon is: the calls before it still show.
TEST_F(ViewerRoutinesTest, RecordsOfZerosAtTheEndHideNoCall) {
  start();
  write_log(dir / "BINLOG.WYX",
            {call_on(12, 8, 0, 5, 1, 9600, "Today Early", ""), CallRecord{}, CallRecord{}});
  // Index 2 reads as zeros, so the length is asked for again and index 2 is read a second time.
  // After that both empty records have speed 0 and are skipped as local before their month 0 could
  // end the loading.
  const auto kept = loaded(with_log());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(calllog::get_text(kept[0].name), "Today Early");
}

TEST_F(ViewerRoutinesTest, TheFirstOlderRecordThatPassesEndsTheLoading) {
  start();
  write_log(dir / "BINLOG.WYX", {call_on(12, 7, 0, 5, 1, 9600, "Before The Gap", ""),
                                 call_on(11, 8, 0, 5, 1, 9600, "Yesterday", ""),
                                 call_on(20, 9, 0, 5, 1, 9600, "Later This Month", ""),
                                 call_on(12, 10, 0, 5, 1, 9600, "Today", "")});
  // The 20th passes because 20 + 0 is not below 12. The 11th then ends the loading, so the call of
  // the 12th lying before it in the log is never seen.
  EXPECT_EQ(loaded(with_log()).size(), 2u);  // Today, and the 20th of this month
  ViewerOptions one = with_log();
  one.days_back = 1;
  // Now 11 + 1 = 12 is not below 12, so the 11th passes and the record behind it is reached too.
  EXPECT_EQ(loaded(one).size(), 4u);
}

TEST_F(ViewerRoutinesTest, NewerDaysSpendTheLimit) {
  start();
  std::vector<CallRecord> records;
  for (int i = 0; i < 60; ++i)
    records.push_back(call_on(11, 9, 0, 5, 1, 9600, "Yesterday", ""));
  for (int i = 0; i < 150; ++i)
    records.push_back(call_on(12, 9, 0, 5, 1, 9600, "Today", ""));
  write_log(dir / "BINLOG.WYX", records);
  ViewerOptions one = with_log();
  one.days_back = 1;
  const auto kept = loaded(one);
  // The limit of 200 is spent from the newest end: today's 150 calls leave room for 50 of
  // yesterday's 60.
  ASSERT_EQ(kept.size(), 200u);
  EXPECT_EQ(
      std::count_if(kept.begin(), kept.end(), [](const CallRecord& r) { return r.day == 11; }), 50);
}

TEST_F(ViewerRoutinesTest, OnTheFirstOfTheMonthYesterdayIsNeverReached) {
  start(1);
  // Day 28 passes the day comparison, since 28 + 1 is not below 1. It is the month, 2 against 3,
  // that ends the loading.
  CallRecord last_month = call_on(28, 9, 0, 5, 1, 9600, "February", "");
  last_month.month = 2;
  write_log(dir / "BINLOG.WYX", {last_month, call_on(1, 9, 0, 5, 1, 9600, "Today", "")});
  ViewerOptions one = with_log();
  one.days_back = 1;
  EXPECT_EQ(loaded(one).size(), 1u);  // only today's: February ended the loading
}

TEST_F(ViewerRoutinesTest, AnOldRecordOfTheSameMonthIsKept) {
  start();
  CallRecord last_year = call_on(12, 9, 0, 5, 1, 9600, "Last Year", "");
  // Only day and month are compared when loading, so a record of another year with today's date
  // counts as today's.
  last_year.year = 125;
  write_log(dir / "BINLOG.WYX", {last_year});
  EXPECT_EQ(loaded(with_log()).size(), 1u);
}

TEST_F(ViewerRoutinesTest, RepairsTheKeptCopyOnly) {
  start();
  struct Case {
    int32_t baud, kb_down, kb_up;
    int32_t shown_baud, shown_down, shown_up;
  };
  // Speeds 0 and 128000 are the edges of the accepted range and stay; -5 and 128001 lie outside
  // and become 1. A negative kb_down becomes 0, while kb_up keeps even -5, as the repair does not
  // touch it.
  const Case cases[] = {{-5, -1, -5, 1, 0, -5},
                        {0, 10, 1, 0, 10, 1},
                        {128000, 0, 0, 128000, 0, 0},
                        {128001, 0, 0, 1, 0, 0},
                        {2400, -100, 7, 2400, 0, 7}};
  std::vector<CallRecord> records;
  for (const Case& c : cases) {
    CallRecord r = call_on(12, 9, 0, 5, 1, c.baud, "Repair", "");
    r.kb_down.set(c.kb_down);
    r.kb_up.set(c.kb_up);
    // Loading returns the newest first, so inserting at the front makes kept[i] belong to
    // cases[i].
    records.insert(records.begin(), r);  // the log holds them oldest first
  }
  write_log(dir / "BINLOG.WYX", records);
  const std::string before = testing_support::read_file(dir / "BINLOG.WYX");
  ViewerOptions options = with_log();
  // The case with speed 0 would otherwise be skipped as a local logon and the counts would not
  // match.
  options.show_local = true;
  const auto kept = loaded(options);
  ASSERT_EQ(kept.size(), std::size(cases));
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].baud.get(), cases[i].shown_baud) << i;
    EXPECT_EQ(kept[i].kb_down.get(), cases[i].shown_down) << i;
    EXPECT_EQ(kept[i].kb_up.get(), cases[i].shown_up) << i;
  }
  // The repairs are made in the loaded buffer, so the log must still hold the same bytes.
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.WYX"), before);
}

TEST_F(ViewerRoutinesTest, AnIncompleteLastRecordIsNeverRead) {
  start();
  write_log(dir / "BINLOG.WYX", {call_on(12, 9, 0, 5, 1, 9600, "Whole", "")});
  // One byte short of a record, so it must not be counted. If it were, its read would come short
  // twice and end the loading before the whole record was reached.
  std::ofstream(dir / "BINLOG.WYX", std::ios::app) << std::string(199, '\x0c');
  const auto kept = loaded(with_log());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(calllog::get_text(kept[0].name), "Whole");
}

// Works on the record alone, so no session is started.
TEST_F(ViewerRoutinesTest, MinutesOnLine) {
  struct Case {
    uint8_t in_hour, in_minute, out_hour, out_minute;
    int16_t minutes;
  };
  // A logout earlier than the login is taken as the next day: 23:50 to 0:10 is 10 + 10 = 20
  // minutes, and 12:00 to 11:59 is 1440 - 1 = 1439. Hour 24 gives the same as hour 0. Equal times
  // give 0, not a full day.
  const Case cases[] = {{23, 50, 0, 10, 20},   {23, 50, 24, 10, 20}, {9, 5, 9, 5, 0},
                        {10, 30, 15, 30, 300}, {0, 0, 23, 59, 1439}, {12, 0, 11, 59, 1439}};
  for (const Case& c : cases) {
    CallRecord r{};
    r.login_hour = c.in_hour;
    r.login_minute = c.in_minute;
    r.logout_hour = c.out_hour;
    r.logout_minute = c.out_minute;
    // The braces turn the bytes into int, since a uint8_t would be printed as a character.
    EXPECT_EQ(minutes_on_line(r), c.minutes) << int{c.in_hour} << ":" << int{c.in_minute};
  }
}

}  // namespace
}  // namespace callview

namespace callview {
namespace {

TEST_F(ViewerRoutinesTest, AMonthPastTheNamesShowsAsUnknown) {
  start();
  // The values just outside 1 to 12 on both sides, and the largest a byte can hold.
  for (const uint8_t month : std::initializer_list<uint8_t>{0, 13, 255}) {
    CallRecord r = call_on(12, 9, 0, 5, 1, 9600, "Odd Month", "");
    r.month = month;
    print_caller_row(r, 5);
  }
  // The rows go out through the session's output, which is finished before the caller's screen is
  // read.
  session->output().finish();
  // One match for each of the three months: the day still shows as 12, and only the month's name
  // is replaced.
  EXPECT_EQ(testing_support::count_of(screen.str(), " 12 ???"), 3);
}

}  // namespace
}  // namespace callview
