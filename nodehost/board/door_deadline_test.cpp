#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "nodehost/board/door.h"
#include "nodehost/board/drop_file.h"
#include "nodehost/caller/deadline.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

// The fixtures give the caller's time left: DOOR32.SYS line 9, DOOR.SYS line
// 19, DORINFO1.DEF line 12.
TEST(DoorDeadlineTest, TheDropFileGivesTheTimeLeft) {
  const std::filesystem::path fixtures = DROP_FILES_DIR;
  EXPECT_EQ(read_drop_file(fixtures / "DOOR32.SYS", DropType::Door32).minutes_left, 55);
  EXPECT_EQ(read_drop_file(fixtures / "DOOR.SYS", DropType::DoorSys).minutes_left, 60);
  EXPECT_EQ(read_drop_file(fixtures / "DORINFO1.DEF", DropType::DorInfo).minutes_left, 45);
  testing_support::TempDir dir;
  testing_support::write_file(dir / "DOOR32.SYS", "0\n0\n0\nBBS\n1\nA\nB\n1\nlots\n1\n3\n");
  EXPECT_EQ(read_drop_file(dir / "DOOR32.SYS", DropType::Door32).minutes_left, 0);  // passed over
}

// The idle deadline stays as given; the time left ends the whole call, and
// a time left the clock cannot hold is no end at all, never a wrapped one.
TEST(DoorDeadlineTest, TheTimeLeftEndsTheCall) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  const SteadyTime start = std::chrono::steady_clock::now();
  struct Case {
    uint32_t idle;
    int minutes_left;
    SteadyTime end;
  };
  const Case cases[] = {
      {300, 0, kNoDeadline},   // no time given
      {300, -1, kNoDeadline},  // nor here
      {300, 2, start + minutes(2)}, {0, 3, start + minutes(3)},
      {0, 2147483647, kNoDeadline}, {4294967295U, 2147483647, kNoDeadline},
  };
  for (const Case& c : cases) {
    DropFile drop;
    drop.minutes_left = c.minutes_left;
    const CallerDeadlines got = caller_deadlines(c.idle, drop, start);
    EXPECT_EQ(got.idle, seconds(c.idle)) << c.idle << " " << c.minutes_left;
    EXPECT_TRUE(got.end == c.end) << c.idle << " " << c.minutes_left;
  }
}

TEST(DoorDeadlineTest, TimeSumsSaturate) {
  using std::chrono::hours;
  using std::chrono::seconds;
  const SteadyTime now = std::chrono::steady_clock::now();
  EXPECT_TRUE(deadline_after(now, seconds(4294967295U)) == now + seconds(4294967295U));
  EXPECT_TRUE(deadline_after(now, hours(24 * 365 * 300)) == kNoDeadline);
  EXPECT_TRUE(deadline_after(kNoDeadline - seconds(1), seconds(2)) == kNoDeadline);
  EXPECT_TRUE(deadline_after(now, seconds(-5)) == now);
  EXPECT_TRUE(deadline_unless_zero(now, seconds(0)) == kNoDeadline);
  EXPECT_TRUE(deadline_unless_zero(now, seconds(1)) == now + seconds(1));
  EXPECT_EQ(poll_milliseconds_until(kNoDeadline, now), -1);
  EXPECT_EQ(poll_milliseconds_until(now, now), 0);
  EXPECT_EQ(poll_milliseconds_until(now + std::chrono::microseconds(1), now), 1);
  EXPECT_EQ(poll_milliseconds_until(now + hours(24 * 365), now), INT_MAX);
}

}  // namespace
}  // namespace nodehost
