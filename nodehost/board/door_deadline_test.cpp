#include <gtest/gtest.h>

#include "nodehost/board/door.h"
#include "nodehost/board/drop_file.h"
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

TEST(DoorDeadlineTest, TheTimeLeftShortensTheIdleDeadline) {
  struct Case {
    uint32_t idle;
    int minutes_left;
    std::chrono::seconds deadline;
  };
  const Case cases[] = {
      {300, 0, std::chrono::seconds(300)},   // no time given
      {300, -1, std::chrono::seconds(300)},  // nor here
      {300, 2, std::chrono::seconds(120)},   // less time left than the idle deadline
      {300, 60, std::chrono::seconds(300)}, {0, 0, std::chrono::seconds(0)},  // waits for ever
      {0, 3, std::chrono::seconds(180)},
  };
  for (const Case& c : cases) {
    DropFile drop;
    drop.minutes_left = c.minutes_left;
    EXPECT_EQ(caller_deadline(c.idle, drop), c.deadline) << c.idle << " " << c.minutes_left;
  }
}

}  // namespace
}  // namespace nodehost
