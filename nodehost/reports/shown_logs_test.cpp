/*
 * Checks the filtered copies through real files. The tests write logs into a temporary system
 * folder, build a ShownLogs over it and look at what its folder holds. Records are written as raw
 * bytes and read back as "name/location" strings, so one comparison covers content and order.
 */
#include "nodehost/reports/shown_logs.h"

#include <gtest/gtest.h>

#include <vector>

#include "nodehost/session/host_error.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

namespace fs = std::filesystem;

calllog::CallRecord named(const char* name, const char* location) {
  calllog::CallRecord record = calllog::blank_record();
  calllog::put_text(record.name, name);
  calllog::put_text(record.location, location);
  return record;
}

std::string bytes_of(const std::vector<calllog::CallRecord>& records) {
  std::string bytes;
  for (const calllog::CallRecord& r : records)
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
  return bytes;
}

// The names and locations of a copy, in its order.
std::vector<std::string> calls_in(const fs::path& file) {
  const std::string bytes = testing_support::read_file(file);
  std::vector<std::string> calls;
  // Takes whole records only, which keeps the read inside the buffer when bytes are left over.
  for (size_t at = 0; at + sizeof(calllog::CallRecord) <= bytes.size();
       at += sizeof(calllog::CallRecord)) {
    const auto r = calllog::from_bytes(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    calls.push_back(std::string(calllog::get_text(r.name)) + "/" +
                    std::string(calllog::get_text(r.location)));
  }
  // Leftover bytes fail the test, as they would if an incomplete tail had been copied.
  EXPECT_EQ(bytes.size() % sizeof(calllog::CallRecord), 0u) << file;
  return calls;
}

TEST(ShownLogsTest, EachLogIsCopiedUnderItsNameWithoutWhatIsKeptOut) {
  const testing_support::TempDir dir;
  // The lower-case name checks that a log is found in any letter case and keeps its name; the four
  // bytes behind the last record must not reach the copy.
  testing_support::write_file(
      dir / "binlog.wyx",
      bytes_of({named("Ann", "Delft"), named("SYSOP", "Console"), named("Bob", "Gouda")}) + "tail");
  // The only record is a hidden caller's, so the copy must exist and be empty.
  testing_support::write_file(dir / "BINLOG.PB", bytes_of({named("sysop ", "Here")}));
  Privacy privacy;
  privacy.hide("Sysop");
  // Declared outside the block so that the path can be checked once the object is gone.
  fs::path folder;
  {
    const ShownLogs shown(dir.path(), privacy);
    folder = shown.folder();
    EXPECT_TRUE(shown.holds_a_log());
    EXPECT_NE(folder.parent_path(), dir.path());
    EXPECT_EQ(calls_in(folder / "binlog.wyx"),
              (std::vector<std::string>{"Ann/Delft", "Bob/Gouda"}));
    EXPECT_EQ(calls_in(folder / "BINLOG.PB"), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(folder / "BINLOG.PB"));
  }
  // Leaving the block destroyed the object, and its folder must have gone with it.
  EXPECT_FALSE(fs::exists(folder));
  privacy.hide_locations();
  const ShownLogs shown(dir.path(), privacy);
  EXPECT_EQ(calls_in(shown.folder() / "binlog.wyx"), (std::vector<std::string>{"Ann/", "Bob/"}));
}

TEST(ShownLogsTest, NoLogGivesNoCopyAndALogThatCannotBeReadIsAnError) {
  const testing_support::TempDir dir;
  const ShownLogs none(dir.path(), Privacy());
  EXPECT_TRUE(fs::is_empty(none.folder()));
  EXPECT_FALSE(none.holds_a_log());
  // A directory with a log's name cannot be read as a log, and that must throw rather than pass as
  // having no log.
  fs::create_directory(dir / "BINLOG.WYX");
  EXPECT_THROW(ShownLogs(dir.path(), Privacy()), HostError);
}

}  // namespace
}  // namespace nodehost
