#include "nodehost/reports/log_follower.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

#include "nodehost/session/host_error.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

namespace fs = std::filesystem;

std::string records(uint16_t first, uint16_t count) {
  std::string bytes;
  for (uint16_t node = first; node < first + count; ++node) {
    calllog::CallRecord r = calllog::blank_record();
    r.node.set(node);
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return bytes;
}

void append(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << bytes;
}

// Each record a visit gives, as (its place in its file, its node).
using Seen = std::vector<std::pair<size_t, uint16_t>>;

Seen new_records(LogFollower& follower) {
  Seen seen;
  follower.visit_new(
      [&](size_t index, const calllog::CallRecord& r) { seen.emplace_back(index, r.node.get()); });
  return seen;
}

class LogFollowerTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::write_file(log, records(1, 2)); }
  testing_support::TempDir dir;
  fs::path log = dir / "BINLOG.WYX";
};

TEST_F(LogFollowerTest, EachWholeRecordOnceAsItLands) {
  LogFollower follower(dir.path(), "BINLOG.WYX");
  ASSERT_NE(follower.log(), nullptr);
  EXPECT_EQ(follower.log()->record_count(), 2u);
  EXPECT_EQ(new_records(follower), Seen{});
  const std::string third = records(3, 1);
  append(log, third.substr(0, 150));
  EXPECT_EQ(new_records(follower), Seen{});
  append(log, third.substr(150) + records(4, 2));
  EXPECT_EQ(new_records(follower), (Seen{{2, 3}, {3, 4}, {4, 5}}));
  EXPECT_EQ(new_records(follower), Seen{});
}

// The log moved aside and a new one made under its name: the old file's last
// records, then the new file's from its first; a gap with no file under the
// name loses nothing either.
TEST_F(LogFollowerTest, ALogMovedAsideIsReadToItsEndThenTheNewOne) {
  LogFollower follower(dir.path(), "binlog.wyx");
  append(log, records(3, 1));
  fs::rename(log, dir / "BINLOG.001");
  EXPECT_EQ(new_records(follower), (Seen{{2, 3}}));
  testing_support::write_file(log, records(10, 2));
  EXPECT_EQ(new_records(follower), (Seen{{0, 10}, {1, 11}}));
  append(log, records(12, 1));
  append(dir / "BINLOG.001", records(99, 1));  // nothing lands there after the move
  fs::rename(log, dir / "BINLOG.002");
  testing_support::write_file(log, records(20, 1));
  EXPECT_EQ(new_records(follower), (Seen{{2, 12}, {0, 20}}));
}

// As `tail -F` waits for a file: a log that is not there yet is followed from
// its first record once it is made; one that is there and cannot be read is
// an error.
TEST_F(LogFollowerTest, ALogNotThereYetIsFollowedFromItsFirstRecord) {
  fs::remove(log);
  LogFollower follower(dir.path(), "BINLOG.WYX");
  EXPECT_EQ(follower.log(), nullptr);
  EXPECT_EQ(new_records(follower), Seen{});
  testing_support::write_file(log, records(7, 2));
  EXPECT_EQ(new_records(follower), (Seen{{0, 7}, {1, 8}}));
  EXPECT_EQ(new_records(follower), Seen{});
  fs::remove(log);
  fs::create_directory(log);
  EXPECT_THROW(LogFollower(dir.path(), "BINLOG.WYX"), HostError);
  EXPECT_THROW(LogFollower(dir.path(), (dir / "BINLOG.WYX").string()), HostError);
  EXPECT_EQ(LogFollower(dir.path(), (dir / "OTHER.WYX").string()).log(), nullptr);
}

TEST_F(LogFollowerTest, ALogCutShorterIsReadFromItsStart) {
  LogFollower follower(dir.path(), "BINLOG.WYX");
  fs::resize_file(log, 200);
  EXPECT_EQ(new_records(follower), (Seen{{0, 1}}));
}

TEST_F(LogFollowerTest, AnAppendWakesTheWaitOnAWatchedFolder) {
  LogFollower follower(dir.path(), "BINLOG.WYX");
  if (follower.shared()) GTEST_SKIP() << "the test folder is on a shared file system";
  append(log, records(3, 1));
  const auto start = std::chrono::steady_clock::now();
  follower.wait(std::chrono::seconds(60));
  EXPECT_LT(std::chrono::steady_clock::now() - start, LogFollower::kWatchedPoll / 2);
  EXPECT_EQ(new_records(follower), (Seen{{2, 3}}));
}

}  // namespace
}  // namespace nodehost
