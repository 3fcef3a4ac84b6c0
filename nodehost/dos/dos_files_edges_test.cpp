#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iostream>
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

// Another node writes 'z' at byte 500 of the log, past this host.
bool another_node_writes_z_at_500(const TempDir& dir) {
  const int other_node = ::open((dir / "BINLOG.WYX").c_str(), O_WRONLY);
  if (other_node < 0) return false;
  const bool written = ::pwrite(other_node, "z", 1, 500) == 1;
  ::close(other_node);
  return written;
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
  ASSERT_TRUE(another_node_writes_z_at_500(dir));
  ASSERT_EQ(files.seek(log, 500, kSeekStart), 500);
  ASSERT_EQ(files.read(log, &byte, 1), 1);
  EXPECT_EQ(byte, 'z');
}

// A read-only handle serves its buffer until it asks the file's length:
// then it reads the file as it is, so a reader that asks again after a short
// or empty read sees what the other node wrote meanwhile.
TEST(DosFilesEdgesTest, AReaderThatAsksTheLengthAgainReadsTheFileAsItIsNow) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", std::string(1000, 'a'));
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  const int16_t log = files.open(kLog, kOpenReadDenyNone);
  ASSERT_GE(log, 0);
  char byte = 0;
  ASSERT_EQ(files.read(log, &byte, 1), 1);
  ASSERT_TRUE(another_node_writes_z_at_500(dir));
  ASSERT_EQ(files.seek(log, 500, kSeekStart), 500);
  ASSERT_EQ(files.read(log, &byte, 1), 1);
  EXPECT_EQ(byte, 'a');  // the buffer's, as a disk cache would
  EXPECT_EQ(files.length(log), 1000);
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

// A folder with no write bit takes no new file, for every user; a file that
// is not there is still missing, not refused, to an open that creates nothing.
TEST(DosFilesEdgesTest, AReadOnlyFolderRefusesACreateButAMissingFileStaysMissing) {
  struct Case {
    const char* what;
    std::function<int16_t(DosFiles&)> open;
    bool missing;
    const char* failure;
  };
  const Case cases[] = {
      {"open to read", [](DosFiles& f) { return f.open(kLog, kOpenReadDenyNone); }, true,
       "No such file or directory"},
      {"open to write", [](DosFiles& f) { return f.open(kLog, kOpenWriteDenyWrite); }, true,
       "No such file or directory"},
      {"create", [](DosFiles& f) { return f.create(kLog, kCreateWritable); }, false,
       "Permission denied"},
      {"open or create",
       [](DosFiles& f) { return f.open_or_create(kLog, kOpenWriteDenyWrite, kCreateWritable); },
       false, "Permission denied"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0555));
    DosMount mount("C:\\BBS\\", dir.path());
    DosFiles files(mount, std::chrono::milliseconds(0));
    EXPECT_EQ(c.open(files), -1) << c.what;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    ASSERT_NE(files.history(kLog), nullptr) << c.what;
    EXPECT_EQ(files.history(kLog)->missing, c.missing) << c.what;
    EXPECT_EQ(files.history(kLog)->failure, c.failure) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir / "BINLOG.WYX")) << c.what;
  }
}

// Existence is any entry of the name, so a viewer never passes over a log it
// cannot open for another; the open then fails and says why.
TEST(DosFilesEdgesTest, AnyEntryOfTheNameExistsThoughOnlyAFileOpens) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<int(const fs::path& entry, const fs::path& beside)> make;  // 0: made
    const char* failure;  // what the open says; nullptr: it opens
  };
  const auto link = [](const fs::path& target, const fs::path& e) {
    return symlink(target.c_str(), e.c_str());
  };
  const Case cases[] = {
      {"a file",
       [](const fs::path& e, const fs::path&) { return creat(e.c_str(), 0644) < 0 ? -1 : 0; },
       nullptr},
      {"a folder", [](const fs::path& e, const fs::path&) { return mkdir(e.c_str(), 0755); },
       "not a regular file"},
      {"a FIFO", [](const fs::path& e, const fs::path&) { return mkfifo(e.c_str(), 0644); },
       "not a regular file"},
      {"a device (as root)",
       [](const fs::path& e, const fs::path&) {
         return mknod(e.c_str(), S_IFCHR | 0666, makedev(1, 3));
       },
       "not a regular file"},
      {"a link to a file beside the folder",
       [&](const fs::path& e, const fs::path& beside) { return link(beside, e); },
       "leads outside the system folder"},
      {"a link to a device",
       [&](const fs::path& e, const fs::path&) { return link("/dev/null", e); },
       "leads outside the system folder"},
      {"a dangling link", [&](const fs::path& e, const fs::path&) { return link("GONE", e); },
       "No such file or directory"},
      {"a link that loops",
       [&](const fs::path& e, const fs::path&) { return link(e.filename(), e); },
       "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directory(dir / "bbs");
    testing_support::write_file(dir / "beside", "the sysop's own");
    if (c.make(dir / "bbs" / "BINLOG.WYX", dir / "beside") != 0) {
      std::cout << "skipped, cannot be made here: " << c.what << "\n";
      continue;
    }
    DosMount mount("C:\\BBS\\", dir / "bbs");
    DosFiles files(mount, std::chrono::milliseconds(0));
    EXPECT_EQ(files.exists(kLog), 0) << c.what;
    EXPECT_EQ(files.exists("C:\\BBS\\BINLOG.PB"), -1) << c.what;
    const int16_t handle = files.open(kLog, kOpenReadDenyNone);
    EXPECT_EQ(handle >= 0, c.failure == nullptr) << c.what;
    if (c.failure == nullptr) continue;
    ASSERT_NE(files.history(kLog), nullptr) << c.what;
    EXPECT_EQ(files.history(kLog)->failure, c.failure) << c.what;
  }
}

}  // namespace
}  // namespace nodehost
