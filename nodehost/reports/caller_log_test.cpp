/*
 * Checks that a log too long for one window gives the right records, read forward or from the end.
 * The fixture writes it afresh for each test, with each record's node equal to its place, so a
 * misplaced read shows.
 */
#include "nodehost/reports/caller_log.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/temp_dir.h"

namespace nodehost {
namespace {

// A log of more records than one window holds, each numbered by its node.
class CallerLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string bytes;
    for (uint16_t i = 0; i < kRecords; ++i) {
      calllog::CallRecord r = calllog::blank_record();
      r.node.set(i);
      bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    testing_support::write_file(dir / "BINLOG.WYX", bytes + "tail");
  }
  static constexpr uint16_t kRecords = 9000;  // two windows and some
  testing_support::TempDir dir;
};

TEST_F(CallerLogTest, EveryRecordIsVisitedOnceInOrderFromAnyPlace) {
  const CallerLog log(dir.path(), "BINLOG.WYX");
  EXPECT_EQ(log.record_count(), kRecords);
  EXPECT_EQ(log.tail_bytes(), 4u);
  for (const size_t first : {size_t{0}, size_t{4095}, size_t{4096}, size_t{8999}, size_t{9000}}) {
    size_t next = first;
    log.visit_from(first, [&](size_t index, const calllog::CallRecord& r) {
      EXPECT_EQ(index, next);
      EXPECT_EQ(r.node.get(), index);
      ++next;
    });
    // Catches a visit that stops early; from 9000 nothing is visited and `next` stays as it was.
    EXPECT_EQ(next, kRecords) << first;
  }
}

TEST_F(CallerLogTest, TheLastKeptAreFoundFromTheEndAcrossWindows) {
  const CallerLog log(dir.path(), "BINLOG.WYX");
  const auto every_third = [](const calllog::CallRecord& r) { return r.node.get() % 3 == 0; };
  const auto all = [](const calllog::CallRecord&) { return true; };
  struct Case {
    size_t count;
    bool thirds;
    size_t first;
  };
  // The nodes divisible by 3 are 0 to 8997, 3000 in all, so the last 2000 start at 8997 - 3 * 1999
  // = 3000. A count of 0 gives 9000, one past the last record.
  const Case cases[] = {
      {1, false, 8999},  {5, false, 8995}, {4097, false, 4903}, {9000, false, 0},
      {20000, false, 0}, {1, true, 8997},  {2000, true, 3000},  {3000, true, 0},
      {3001, true, 0},   {0, false, 9000},
  };
  for (const Case& c : cases) {
    // The lambdas differ in type, so one is made a Keep to give both branches a common type.
    EXPECT_EQ(log.first_of_last(c.count, c.thirds ? CallerLog::Keep(every_third) : all), c.first)
        << c.count << (c.thirds ? " thirds" : "");
  }
}

}  // namespace
}  // namespace nodehost
