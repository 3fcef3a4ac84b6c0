/*
 * Checks how DosMount turns DOS paths into paths inside one host folder. The first test builds a
 * small folder, mounts it and runs a table of paths through resolve, comparing each with the
 * expected host path or a refusal. The second test exercises only the constructor: which system
 * directories it refuses, and how dos_dir() spells those it accepts.
 */
#include "nodehost/dos/dos_path.h"

#include <gtest/gtest.h>

#include "tests/temp_dir.h"

namespace nodehost {
namespace {

using testing_support::TempDir;

TEST(DosMountTest, MapsPathsUnderTheSystemDirectoryOnly) {
  TempDir dir;
  testing_support::write_file(dir / "binlog.pb", "");
  // The mixed-case name shows that an existing folder keeps its host spelling: SUB in a DOS path
  // must come back as Sub.
  std::filesystem::create_directory(dir / "Sub");
  const DosMount mount("c:\\bbs\\", dir.path());
  EXPECT_EQ(mount.dos_dir(), "C:\\BBS\\");
  struct Case {
    const char* dos_path;
    const char* maps_to;  // relative to the folder; nullptr: refused
  };
  // A path is judged by where it ends, not by its use of "..": leaving BBS and coming back is
  // accepted, ending above it is not. The literal with \x01 is split because B is a hex digit and
  // would otherwise join the escape as 0x1B.
  const Case cases[] = {
      {"C:\\BBS\\BINLOG.WYX", "BINLOG.WYX"},
      {"c:\\bbs\\binlog.wyx", "BINLOG.WYX"},    // a new file gets its DOS name
      {"C:\\BBS\\BINLOG.PB", "binlog.pb"},      // an existing one is found in any case
      {"C:\\BBS\\\\USERDOES.1", "USERDOES.1"},  // doubled separator
      {"C:/BBS/USERDOES.12", "USERDOES.12"},
      {"BINLOG.WYX", "BINLOG.WYX"},         // relative to the system directory
      {"\\BBS\\BINLOG.WYX", "BINLOG.WYX"},  // the current drive
      {"C:\\BBS\\SUB\\X.TXT", "Sub/X.TXT"},
      {"C:\\BBS\\.\\SUB\\..\\X.TXT", "X.TXT"},
      {"C:\\BBS\\..\\BBS\\X.TXT", "X.TXT"},
      {"C:\\BBS\\..\\ETC\\PASSWD", nullptr},
      {"..\\X.TXT", nullptr},
      {"C:\\BBS\\SUB\\..\\..\\X.TXT", nullptr},
      {"C:\\..\\..\\X.TXT", nullptr},
      {"D:\\BBS\\X.TXT", nullptr},
      {"C:\\OTHER\\X.TXT", nullptr},
      {"C:\\BBS\\", nullptr},  // the directory itself
      {"C:\\BBS\\A*B", nullptr},
      {"C:\\BBS\\A?B", nullptr},
      {"C:\\BBS\\A:B", nullptr},
      {"C:\\BBS\\A\x01"
       "B",
       nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto path = mount.resolve(c.dos_path);
    if (c.maps_to == nullptr) {
      EXPECT_FALSE(path) << c.dos_path << " maps to " << path.value_or("");
    } else {
      // Stops the test here on an empty result, as the next line dereferences it.
      ASSERT_TRUE(path) << c.dos_path;
      EXPECT_EQ(*path, dir.path() / c.maps_to) << c.dos_path;
    }
  }
}

TEST(DosMountTest, TheSystemDirectoryMustBeADriveAndDirectory) {
  for (const char* bad : {"BBS", "\\BBS\\", "C:BBS", "C:\\..", "1:\\BBS", "C:\\B?S\\"}) {
    EXPECT_THROW(DosMount(bad, "/tmp"), std::invalid_argument) << bad;
  }
  EXPECT_EQ(DosMount("C:\\", "/tmp").dos_dir(), "C:\\");
  EXPECT_EQ(DosMount("C:\\PB\\SYS", "/tmp").dos_dir(), "C:\\PB\\SYS\\");
  // Three characters of "C:\", kMostDosDir - 4 of name and the closing backslash make exactly
  // kMostDosDir. Without that backslash the constructor adds it and still fits; one more D is too
  // long.
  const std::string longest = "C:\\" + std::string(kMostDosDir - 4, 'D') + "\\";
  EXPECT_EQ(DosMount(longest, "/tmp").dos_dir(), longest);
  EXPECT_EQ(DosMount(longest.substr(0, longest.size() - 1), "/tmp").dos_dir(), longest);
  EXPECT_THROW(DosMount("C:\\" + std::string(kMostDosDir - 3, 'D') + "\\", "/tmp"),
               std::invalid_argument);
  EXPECT_THROW(DosMount("C:\\" + std::string(65520, 'D'), "/tmp"), std::invalid_argument);
}

}  // namespace
}  // namespace nodehost
