/*
 * Checks last_calls against a plain in-memory model of the same query. The fixture writes a week
 * of pseudo-random calls to a real log, rotating it twice on the way, and keeps each record in a
 * vector as well. Each case then runs one query through CallerHistory and through the model, and
 * the two lists of names and days must match in order.
 */
#include "nodehost/reports/last_callers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "nodehost/reports/generations.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

using calllog::CallRecord;
using namespace std::chrono;

// A board's calls from 28 December to 3 January, a few a day (none on the
// 31st), on three nodes, some local, some by the sysop; the log rotated at the
// month's end and once in between, so the calls lie in three files.
class LastCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed seed gives the same calls on every run, so a failing case can be repeated.
    std::minstd_rand random(7);
    testing_support::write_file(dir / "BINLOG.WYX", "");
    const sys_days first = sys_days{year{2026} / December / 28};
    int number = 0;
    for (sys_days d = first; d < first + days(7); d += days(1)) {
      const year_month_day date{d};
      if (date.day() == day{31}) continue;
      // Rotated before the day's first call, so the first generation ends with 30 December. The
      // second rotation follows the last call of 2 January, which leaves 3 January alone in the
      // log.
      if (date.day() == day{1}) rotate_log(dir.path(), "BINLOG.WYX", {});
      // Two to five calls a day, so the six days with calls hold 30 at most, well under the 500
      // and 100 some cases ask for.
      const int calls = 2 + static_cast<int>(random() % 4);
      for (int i = 0; i < calls; ++i)
        append(record(date, number++, random));
      if (date.day() == day{2}) rotate_log(dir.path(), "BINLOG.WYX", {});
    }
    ASSERT_EQ(list_generations(dir.path(), "BINLOG.WYX").size(), 2u);
  }

  // The running number makes each caller's name unique, so a missing or swapped call shows in the
  // comparison; the sysop's calls share one name. The login hour wraps after 23 and so does not
  // follow the order of the calls, which comes from the appends alone.
  CallRecord record(const year_month_day& date, int number, std::minstd_rand& random) {
    CallRecord r = calllog::blank_record();
    const std::string name = random() % 5 == 0 ? "Sysop" : "Caller " + std::to_string(number);
    calllog::put_text(r.name, name.c_str());
    r.year = static_cast<uint8_t>(int(date.year()) - 1900);
    r.month = static_cast<uint8_t>(unsigned(date.month()));
    r.day = static_cast<uint8_t>(unsigned(date.day()));
    r.node.set(static_cast<uint16_t>(1 + random() % 3));
    r.baud.set(random() % 6 == 0 ? 0 : 28800);
    r.login_hour = static_cast<uint8_t>(number % 24);
    return r;
  }

  // The stream is a temporary, closed at the end of its statement, so the bytes are in the file
  // before a rotation or a reader opens it. `written` grows in the same order, oldest first.
  void append(const CallRecord& r) {
    const calllog::RecordBytes bytes = calllog::to_bytes(r);
    std::ofstream(dir / "BINLOG.WYX", std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    written.push_back(r);
  }

  // What the query should answer: the calls written, newest first, as it keeps them.
  std::vector<std::string> model(const LastQuery& q) const {
    // Walks `written` from its end with no files or generations involved. The size test comes
    // before each call is taken, so a count of 0 gives an empty list.
    std::vector<std::string> names;
    for (auto r = written.rbegin(); r != written.rend() && names.size() < q.count; ++r) {
      const std::string name(calllog::get_text(r->name));
      if (q.privacy.hides(*r) || (!q.show_local && r->baud.get() == 0)) continue;
      if ((q.node && *q.node != r->node.get()) || (q.since && day_of(*r) < *q.since)) continue;
      names.push_back(name + " " + day_text(day_of(*r)));
    }
    return names;
  }

  testing_support::TempDir dir;
  std::vector<CallRecord> written;
};

struct LastCase {
  const char* name;
  uint32_t count;
  std::optional<uint16_t> node;
  std::optional<Day> since;
  bool show_local;
  bool hide_sysop;
};

const LastCase kLastCases[] = {
    {"the default twenty, across all three files", 20, {}, {}, false, false},
    {"more than the board had", 500, {}, {}, true, false},
    {"one node across the year's end", 6, 2, {}, false, false},
    {"since the 30th, across the rotation at the month's end",
     100,
     {},
     Day{2026, 12, 30},
     false,
     false},
    {"since the new year, local logons too", 100, {}, Day{2027, 1, 1}, true, false},
    {"the sysop left out before counting", 10, {}, {}, false, true},
    {"none asked for", 0, {}, {}, false, false},
};

TEST_F(LastCallsTest, EachQueryAnswersTheModelNewestFirst) {
  for (const LastCase& c : kLastCases) {
    LastQuery q;
    q.count = c.count;
    q.node = c.node;
    q.since = c.since;
    q.show_local = c.show_local;
    // Given in lower case while the records say "Sysop": names are compared in upper case, so both
    // become "SYSOP".
    if (c.hide_sysop) q.privacy.hide("sysop");
    // The case's day bounds the reach too. From 30 December the first generation is still needed,
    // as its last call is of that very day.
    const CallerHistory history(dir.path(), "BINLOG.WYX", {.generations = {}, .from = c.since});
    std::vector<std::string> got;
    for (const CallRecord& r : last_calls(history, q)) {
      got.push_back(std::string(calllog::get_text(r.name)) + " " + day_text(day_of(r)));
    }
    const std::vector<std::string> expected = model(q);
    EXPECT_EQ(got, expected) << c.name;
    // Matching the model is not enough here: a full ten shows that older calls took the places of
    // the hidden ones.
    if (c.hide_sysop) {
      EXPECT_EQ(got.size(), c.count) << c.name;
    }
  }
}

}  // namespace
}  // namespace nodehost
