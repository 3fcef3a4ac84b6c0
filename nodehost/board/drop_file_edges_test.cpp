// Drop-file fields at the edges of what they may say, and the option an
// error of a named drop file starts with.
#include <gtest/gtest.h>

#include "nodehost/board/drop_file.h"
#include "nodehost/session/host_error.h"
#include "tests/temp_dir.h"
#include "tests/text_lines.h"

namespace nodehost {
namespace {

using testing_support::TempDir;

const std::filesystem::path kFixtures = DROP_FILES_DIR;

// The fixture `name` with its line `number` (from 1) replaced, written to `dir`.
std::filesystem::path changed_fixture(const TempDir& dir, const char* name, size_t number,
                                      const std::string& text) {
  std::string bytes;
  size_t at = 0;
  // `at` is raised before it is compared, so the first line is number 1. Each line is written with
  // a line end, the last one too, and a `number` past the last line would change nothing.
  for (const std::string& line :
       testing_support::lines_of(testing_support::read_file(kFixtures / name)))
    bytes += (++at == number ? text : line) + "\n";
  testing_support::write_file(dir / name, bytes);
  return dir / name;
}

TEST(DropFileEdgesTest, TheLogonTimeFromTheDaysFirstToItsLastMinute) {
  TempDir dir;
  struct Case {
    const char* time;
    std::optional<std::string> logon;  // nullopt: refused
  };
  // "24:00" and "10:60" are each one past their range. "-1:30" has five characters and its colon
  // in place, so only the lower bound refuses it; "10:30:15" is refused by its length.
  const Case cases[] = {{"00:00", "00:00:00"},   {"23:59", "23:59:00"},
                        {"24:00", std::nullopt}, {"10:60", std::nullopt},
                        {"-1:30", std::nullopt}, {"10:30:15", std::nullopt}};
  for (const Case& c : cases) {
    const auto file = changed_fixture(dir, "DOOR.SYS", 44, c.time);
    if (c.logon) {
      EXPECT_EQ(read_drop_file(file, DropType::DoorSys).logon, c.logon) << c.time;
    } else {
      EXPECT_THROW(read_drop_file(file, DropType::DoorSys), HostError) << c.time;
    }
  }
}

TEST(DropFileEdgesTest, Door32SaysALocalLogonByConnectionTypeZero) {
  TempDir dir;
  for (const int comm_type : {0, 1, 2}) {
    const auto file = changed_fixture(dir, "DOOR32.SYS", 1, std::to_string(comm_type));
    EXPECT_EQ(read_drop_file(file, DropType::Door32).local, comm_type == 0) << comm_type;
  }
}

// A length of 0 lies within 0 to 255 and has to come back as 0, not as an empty optional. The
// speed "-2400" does parse, so it is the sign check that must refuse it.
TEST(DropFileEdgesTest, AScreenOfNoLinesAndNoSpeedBelowNothing) {
  TempDir dir;
  EXPECT_EQ(
      read_drop_file(changed_fixture(dir, "DOOR.SYS", 21, "0"), DropType::DoorSys).screen_length,
      0);
  EXPECT_THROW(read_drop_file(changed_fixture(dir, "DORINFO1.DEF", 5, "-2400 BAUD,N,8,1"),
                              DropType::DorInfo),
               HostError);
}

TEST(DropFileEdgesTest, ADorinfoCallerWithoutALastNameHasTheFirstOnly) {
  TempDir dir;
  EXPECT_EQ(read_drop_file(changed_fixture(dir, "DORINFO1.DEF", 8, ""), DropType::DorInfo).name,
            "BOB");
}

// The tabs are outside the text and go; the space between the two names stays.
TEST(DropFileEdgesTest, TabsAroundATextAreBlanksTheBoardPaddedItWith) {
  TempDir dir;
  EXPECT_EQ(
      read_drop_file(changed_fixture(dir, "DOOR.SYS", 10, "\tAnn Example\t"), DropType::DoorSys)
          .name,
      "Ann Example");
}

// DORINFO0.DEF names no node: it is no DORINFOn.DEF by its name, and read as
// one it gives no node.
TEST(DropFileEdgesTest, NodeZeroIsNoDorinfoNode) {
  TempDir dir;
  const std::filesystem::path zero = dir / "DORINFO0.DEF";
  testing_support::write_file(zero, testing_support::read_file(kFixtures / "DORINFO1.DEF"));
  EXPECT_THROW(drop_type_of(zero, std::nullopt), HostError);
  EXPECT_FALSE(read_drop_file(zero, DropType::DorInfo).node);
  // The same bytes under the name DORINFO1.DEF give node 1, so the name alone makes the
  // difference.
  EXPECT_EQ(read_drop_file(kFixtures / "DORINFO1.DEF", DropType::DorInfo).node, 1);
}

TEST(DropFileEdgesTest, ANamedDropFilesErrorStartsWithItsOption) {
  TempDir dir;
  const auto file = changed_fixture(dir, "DOOR.SYS", 2, "fast");
  try {
    read_named_drop_file("--drop-file", file, DropType::DoorSys);
    FAIL() << "read";
  } catch (const HostError& e) {
    // rfind from position 0 can match only at the very start, so a result of 0 means that the
    // message begins with this text.
    EXPECT_EQ(std::string(e.what()).rfind("--drop-file: " + file.string() + " line 2: ", 0), 0u)
        << e.what();
  }
}

}  // namespace
}  // namespace nodehost
