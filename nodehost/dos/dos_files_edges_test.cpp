#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

#include "host/abi/services.h"
#include "nodehost/dos/dos_files.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

using testing_support::TempDir;

constexpr char kLog[] = "C:\\BBS\\BINLOG.WYX";
constexpr uint16_t kOpenReadWriteDenyNone = 0x42;

// A run that may change nothing refuses every create and every open for
// writing, whether or not the file is there, and still reads.
TEST(DosFilesEdgesTest, ARunThatChangesNothingOpensForReadingOnly) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "log");
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  files.refuse_writes();
  struct Case {
    const char* what;
    std::function<int16_t()> open;
  };
  const Case refused[] = {
      {"create", [&] { return files.create(kLog, kCreateWritable); }},
      {"create a new file", [&] { return files.create("C:\\BBS\\NEW", kCreateWritable); }},
      {"open or create to read",
       [&] { return files.open_or_create(kLog, kOpenReadDenyNone, kCreateWritable); }},
      {"open or create a new file to read",
       [&] { return files.open_or_create("C:\\BBS\\NEW", kOpenReadDenyNone, kCreateWritable); }},
      {"open to write", [&] { return files.open(kLog, kOpenWriteDenyWrite); }},
      {"open to read and write", [&] { return files.open(kLog, kOpenReadWriteDenyNone); }},
  };
  for (const Case& c : refused)
    EXPECT_EQ(c.open(), -1) << c.what;
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.WYX"), "log");
  EXPECT_FALSE(std::filesystem::exists(dir / "NEW"));
  const int16_t reader = files.open(kLog, kOpenReadDenyNone);
  ASSERT_GE(reader, 0);
  char bytes[3];
  EXPECT_EQ(files.read(reader, bytes, 3), 3);
}

TEST(DosFilesEdgesTest, AFileOfTheLongestDosLengthOpens) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "");
  std::filesystem::resize_file(dir / "BINLOG.WYX", kMostFileLength);
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  const int16_t log = files.open(kLog, kOpenReadDenyNone);
  ASSERT_GE(log, 0) << files.history(kLog)->failure;
  EXPECT_EQ(files.length(log), kMostFileLength);
}

// A write may take the file to the last byte a DOS length can say, not one past it.
TEST(DosFilesEdgesTest, NoWriteGoesOneBytePastTheLongestDosLength) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "");
  std::filesystem::resize_file(dir / "BINLOG.WYX", kMostFileLength - 100);
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  const int16_t log = files.open(kLog, kOpenWriteDenyWrite);
  ASSERT_GE(files.seek(log, 0, kSeekEnd), 0);
  const std::string bytes(101, 'r');
  EXPECT_EQ(files.write(log, bytes.data(), 101), -1);
  EXPECT_EQ(files.write(log, bytes.data(), 100), 100);
  EXPECT_EQ(files.length(log), kMostFileLength);
}

// A handle open for writing keeps no buffer: it reads what is on the disk now.
TEST(DosFilesEdgesTest, AHandleOpenForWritingReadsWhatAnotherProcessWrote) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", std::string(1000, 'a'));
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  const int16_t log = files.open(kLog, kOpenReadWriteDenyNone);
  ASSERT_GE(log, 0);
  char byte = 0;
  ASSERT_EQ(files.read(log, &byte, 1), 1);
  EXPECT_EQ(byte, 'a');
  const int other_node = ::open((dir / "BINLOG.WYX").c_str(), O_WRONLY);
  ASSERT_GE(other_node, 0);
  ASSERT_EQ(::pwrite(other_node, "z", 1, 500), 1);
  ::close(other_node);
  ASSERT_EQ(files.seek(log, 500, kSeekStart), 500);
  ASSERT_EQ(files.read(log, &byte, 1), 1);
  EXPECT_EQ(byte, 'z');
}

// A write the disk takes nothing of fails, and the history says why.
TEST(DosFilesEdgesTest, AWriteTheDiskRefusesWhollyFails) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", std::string(100, 'r'));
  const pid_t child = fork();
  if (child == 0) {
    alarm(10);  // a fault ends as a failure, never a wait
    signal(SIGXFSZ, SIG_IGN);
    const rlimit full{100, 100};  // the disk is full at the log's end
    setrlimit(RLIMIT_FSIZE, &full);
    DosMount mount("C:\\BBS\\", dir.path());
    DosFiles files(mount, std::chrono::milliseconds(0));
    const int16_t log = files.open(kLog, kOpenWriteDenyWrite);
    files.seek(log, 0, kSeekEnd);
    const bool failed = files.write(log, "more", 4) == -1 &&
                        files.history(kLog)->failure == std::strerror(EFBIG) &&
                        files.history(kLog)->last_write == 0;
    _exit(failed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.WYX"), std::string(100, 'r'));
}

// Handles run out as DOS's do: the refusal says why, and a closed handle
// makes room for one more.
TEST(DosFilesEdgesTest, WhenHandlesRunOutAClosedOneMakesRoom) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "log");
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  std::vector<int16_t> handles;
  for (int16_t h = files.open(kLog, kOpenReadDenyNone); h >= 0 && handles.size() < 10000;
       h = files.open(kLog, kOpenReadDenyNone)) {
    handles.push_back(h);
  }
  ASSERT_FALSE(handles.empty());
  ASSERT_LT(handles.size(), 10000u);
  EXPECT_EQ(files.history(kLog)->failure, "too many files open");
  const int16_t middle = handles[handles.size() / 2];
  ASSERT_EQ(files.close(middle), 0);
  EXPECT_EQ(files.open(kLog, kOpenReadDenyNone), middle);
  EXPECT_EQ(files.open(kLog, kOpenReadDenyNone), -1);
}

}  // namespace
}  // namespace nodehost
