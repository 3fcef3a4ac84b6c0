#include "nodehost/dos/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "nodehost/common/echo_text.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

// A folder with a file, a subfolder, a FIFO, and links that stay inside or
// lead out; and beside it a file of the sysop's own.
class BeneathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(inside / "SUB");
    testing_support::write_file(inside / "LOG", "log");
    testing_support::write_file(inside / "SUB" / "NOTE", "note");
    testing_support::write_file(dir / "secret", "secret");
    mkfifo((inside / "PIPE").c_str(), 0644);
    fs::create_symlink("LOG", inside / "NEAR");                // relative, inside
    fs::create_symlink(inside / "LOG", inside / "ABSOLUTE");   // absolute, inside
    fs::create_symlink("../secret", inside / "UP");            // relative, outside
    fs::create_symlink(dir / "secret", inside / "OUT");        // absolute, outside
    fs::create_symlink(dir / "missing", inside / "DANGLING");  // to be created outside
    fs::create_symlink(dir.path(), inside / "OUTDIR");
  }
  TempDir dir;
  fs::path inside = dir / "bbs";
};

TEST_F(BeneathTest, OpensOnlyRegularFilesBeneathTheFolder) {
  struct Case {
    const char* path;
    int flags;
    const char* failure;  // nullptr: opens
  };
  const Case cases[] = {
      {"LOG", O_RDONLY, nullptr},
      {"SUB/NOTE", O_RDWR, nullptr},
      {"NEAR", O_RDONLY, nullptr},  // a link that stays inside is followed
      {"NEW", O_RDWR | O_CREAT, nullptr},
      {"ABSOLUTE", O_RDONLY, "leads outside the system folder"},
      {"UP", O_RDONLY, "leads outside the system folder"},
      {"OUT", O_RDWR, "leads outside the system folder"},
      {"DANGLING", O_RDWR | O_CREAT, "leads outside the system folder"},
      {"OUTDIR/secret", O_RDONLY, "leads outside the system folder"},
      {"../secret", O_RDONLY, "leads outside the system folder"},
      {"PIPE", O_RDONLY, "not a regular file"},
      {"PIPE", O_WRONLY, "not a regular file"},  // no reader: never waits for one
      {"SUB", O_RDONLY, "not a regular file"},
      {"MISSING", O_RDONLY, "No such file or directory"},
  };
  const Folder folder(inside);
  for (const Case& c : cases) {
    const Opened opened = folder.open(c.path, c.flags, 0644);
    EXPECT_EQ(opened.ok(), c.failure == nullptr) << c.path << ": " << opened.failure();
    if (c.failure) {
      EXPECT_EQ(opened.failure(), c.failure) << c.path;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_EQ(testing_support::read_file(dir / "secret"), "secret");
}

// Without openat2 the walk follows no link at all, not even one inside.
TEST_F(BeneathTest, TheWalkFollowsNoLink) {
  const int fd = ::open(inside.c_str(), O_PATH | O_DIRECTORY);
  for (const char* path : {"LOG", "SUB/NOTE"}) {
    EXPECT_TRUE(open_by_walk(fd, path, O_RDONLY, 0).ok()) << path;
  }
  for (const char* path :
       {"NEAR", "UP", "OUT", "DANGLING", "OUTDIR/secret", "../secret", "/etc/passwd"}) {
    EXPECT_FALSE(open_by_walk(fd, path, O_RDONLY | O_CREAT, 0644).ok()) << path;
  }
  ::close(fd);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Any entry of the name is found, whatever it is and wherever a link points;
// what leads out on the way there is not.
TEST_F(BeneathTest, FindsEveryKindOfEntryBeneathTheFolder) {
  fs::create_symlink("/dev/zero", inside / "DEVICE");
  const Folder folder(inside);
  for (const char* path : {"LOG", "SUB", "SUB/NOTE", "PIPE", "NEAR", "ABSOLUTE", "UP", "OUT",
                           "DANGLING", "OUTDIR", "DEVICE"}) {
    EXPECT_TRUE(folder.find(path).ok()) << path << ": " << folder.find(path).failure();
  }
  EXPECT_EQ(folder.find("MISSING").error(), ENOENT);
  EXPECT_EQ(folder.find("SUB/MISSING").error(), ENOENT);
  EXPECT_EQ(folder.find("OUTDIR/secret").failure(), "leads outside the system folder");
  EXPECT_EQ(folder.find("../secret").failure(), "leads outside the system folder");
}

TEST_F(BeneathTest, ASmallFileIsReadWholeAndABiggerOneRefused) {
  std::string failure;
  EXPECT_EQ(read_small_file(inside / "LOG", 3, failure), "log");
  EXPECT_FALSE(read_small_file(inside / "LOG", 2, failure));
  EXPECT_EQ(failure, "longer than 2 bytes");
  EXPECT_FALSE(read_small_file(inside / "PIPE", 100, failure));
  EXPECT_EQ(failure, "not a regular file");
  EXPECT_FALSE(read_small_file("/dev/zero", 100, failure));
  EXPECT_EQ(failure, "not a regular file");
}

TEST(EchoTextTest, QuotesEscapesAndCuts) {
  struct Case {
    std::string text;
    std::string echoed;
  };
  const Case cases[] = {
      {"plain", "'plain'"},
      {"", "''"},
      {"a\nb\tc", "'a\\nb\\tc'"},
      {"\x1b[2J\x07\x7f", "'\\x1b[2J\\x07\\x7f'"},
      {"K\xc3\xb6ln", "'K\xc3\xb6ln'"},  // UTF-8 stays
      {"\xff\xfe", "'\\xff\\xfe'"},      // bytes that are no UTF-8 do not
      {"\xc2\x9b"
       "2J",
       "'\\xc2\\x9b2J'"},            // nor a C1 control (CSI)
      {"\xe2\x95", "'\\xe2\\x95'"},  // a character cut short
      {std::string(kMostEchoed, 'x'), "'" + std::string(kMostEchoed, 'x') + "'"},
      {std::string(kMostEchoed + 1, 'x'), "'" + std::string(kMostEchoed, 'x') + "'..."},
      {std::string(kMostEchoed - 1, 'x') + "\xc3\xb6!",
       "'" + std::string(kMostEchoed - 1, 'x') + "\xc3\xb6'..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(echo(c.text), c.echoed) << c.text;
  }
  EXPECT_EQ(printable("line\none\x1b"), "line\\none\\x1b");
  EXPECT_EQ(printable(std::string(10, 'm'), 4), "mmmm...");
}

}  // namespace
}  // namespace nodehost
