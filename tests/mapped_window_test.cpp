// Long files read through mapped windows: the bytes are the file's, in any
// order of reads, and a file another program cuts under a live window costs
// the host nothing but the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>

#include "host/abi/services.h"
#include "nodehost/dos/dos_files.h"
#include "tests/process.h"
#include "tests/temp_dir.h"

namespace {

using nodehost::DosFiles;
using nodehost::DosMount;
using testing_support::TempDir;

constexpr char kLog[] = "C:\\BBS\\BINLOG.WYX";
constexpr int32_t kRecord = 200;

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(i * 7 + i / 4093);
  return bytes;
}

// How many mappings of `file` this process has now.
int mappings_of(const std::filesystem::path& file) {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.ends_with(" " + file.string())) ++count;
  }
  return count;
}

class MappedReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::write_file(log_path(), pattern(kSize));
    handle_ = files_.open(kLog, kOpenReadDenyNone);
    ASSERT_GE(handle_, 0);
    reference_ = ::open(log_path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reference_, 0);
  }
  void TearDown() override { ::close(reference_); }

  std::filesystem::path log_path() const { return dir_ / "BINLOG.WYX"; }

  std::string host_read(int32_t offset, uint16_t count) {
    EXPECT_EQ(files_.seek(handle_, offset, kSeekStart), offset);
    std::string bytes(count, '\0');
    const int32_t got = files_.read(handle_, bytes.data(), count);
    bytes.resize(static_cast<size_t>(std::max(got, 0)));
    return bytes;
  }
  std::string pread_of(int32_t offset, uint16_t count) const {
    std::string bytes(count, '\0');
    const ssize_t got = ::pread(reference_, bytes.data(), count, offset);
    bytes.resize(static_cast<size_t>(std::max<ssize_t>(got, 0)));
    return bytes;
  }
  void expect_as_pread(int32_t offset, uint16_t count) {
    ASSERT_EQ(host_read(offset, count), pread_of(offset, count))
        << "at " << offset << ", " << count << " bytes";
    if (++reads_ % 64 == 0) most_mappings_ = std::max(most_mappings_, mappings_of(log_path()));
  }

  static constexpr size_t kSize = 9 * 1024 * 1024 + 4321;  // more than two windows
  TempDir dir_;
  DosMount mount_{"C:\\BBS\\", dir_.path()};
  DosFiles files_{mount_, std::chrono::milliseconds(0)};
  int16_t handle_ = -1;
  int reference_ = -1;
  int reads_ = 0;
  int most_mappings_ = 0;  // of the file at once, seen now and then while reading
};

TEST_F(MappedReadTest, ReadsInAnyOrderGiveWhatPreadGives) {
  const int32_t size = static_cast<int32_t>(kSize);
  struct Scan {
    const char* name;
    std::function<void()> reads;
  };
  const Scan scans[] = {
      {"backwards",
       [&] {
         for (int32_t at = size - kRecord; at >= 0; at -= 997)
           expect_as_pread(at, kRecord);
       }},
      {"forwards",
       [&] {
         for (int32_t at = 0; at < size; at += 1003)
           expect_as_pread(at, kRecord);
       }},
      {"at random",
       [&] {
         std::mt19937 random(12);
         std::uniform_int_distribution<int32_t> offset(0, size + 100);
         std::uniform_int_distribution<int> count(1, 5000);
         for (int i = 0; i < 3000; ++i)
           expect_as_pread(offset(random), static_cast<uint16_t>(count(random)));
       }},
      {"opened anew more often than the guard has slots",
       [&] {
         for (int32_t i = 0; i < 300; ++i) {
           ASSERT_EQ(files_.close(handle_), 0);
           handle_ = files_.open(kLog, kOpenReadDenyNone);
           expect_as_pread(i * 997, kRecord);
         }
         most_mappings_ = mappings_of(log_path());  // the last read, too, through a window
       }},
  };
  for (const Scan& scan : scans) {
    SCOPED_TRACE(scan.name);
    most_mappings_ = 0;
    scan.reads();
    EXPECT_EQ(most_mappings_, 1) << "the reads were served from one window at a time";
  }
  EXPECT_EQ(files_.close(handle_), 0);
  EXPECT_EQ(mappings_of(log_path()), 0);
}

TEST_F(MappedReadTest, AWriteThroughTheHostBetweenMappedReadsIsSeen) {
  const int16_t writer = files_.open(kLog, kOpenWriteDenyWrite);
  ASSERT_GE(writer, 0);
  const int32_t middle = static_cast<int32_t>(kSize / 2);
  expect_as_pread(middle, kRecord);
  ASSERT_EQ(mappings_of(log_path()), 1);
  const std::string changed(kRecord, 'w');
  for (const int32_t at : {middle, static_cast<int32_t>(kSize)}) {
    ASSERT_EQ(files_.seek(writer, at, kSeekStart), at);
    ASSERT_EQ(files_.write(writer, changed.data(), kRecord), kRecord);
    EXPECT_EQ(host_read(at, kRecord), changed) << at;
  }
  expect_as_pread(static_cast<int32_t>(kSize) - kRecord / 2, kRecord);

  // The host's own cut (a write of nothing) is no stranger's: the reader maps on.
  expect_as_pread(middle, kRecord);
  ASSERT_EQ(mappings_of(log_path()), 1);
  const int32_t cut = middle + 1000;
  ASSERT_EQ(files_.seek(writer, cut, kSeekStart), cut);
  ASSERT_EQ(files_.write(writer, "", 0), 0);
  expect_as_pread(cut - kRecord / 2, kRecord);
  expect_as_pread(cut - 1024 * 1024, kRecord);
  EXPECT_EQ(mappings_of(log_path()), 1);
}

// Another program cuts the file while the host reads it backwards through a
// window; every read after gives what pread gives, and the handle, having
// seen its window cut, maps the file no more.
TEST_F(MappedReadTest, AFileCutUnderALiveWindowReadsAsPreadDoes) {
  const int32_t size = static_cast<int32_t>(kSize);
  struct Case {
    const char* name;
    int32_t length;
    bool window_cut;
  };
  const Case cases[] = {
      {"to zero", 0, true},
      {"to the middle, inside a page", size - 3 * 1024 * 1024 + 1000, true},
      {"inside the last page", size - 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::write_file(log_path(), pattern(kSize));
    const int16_t reader = files_.open(kLog, kOpenReadDenyNone);
    ASSERT_GE(reader, 0);
    handle_ = reader;
    for (int32_t at = size - kRecord; at > size - 2 * 1024 * 1024; at -= kRecord)
      ASSERT_EQ(host_read(at, kRecord), pread_of(at, kRecord));
    ASSERT_EQ(mappings_of(log_path()), 1);

    const auto cut = testing_support::run_process(
        {"/usr/bin/truncate", "-s", std::to_string(c.length), log_path().string()});
    ASSERT_EQ(cut.exit_code, 0) << cut.err;

    for (const int32_t at : {c.length - 300, c.length - 150, c.length - 1, c.length, size - 4000,
                             size - kRecord, size - 3 * 1024 * 1024, 0}) {
      expect_as_pread(std::max(at, 0), kRecord);
    }
    EXPECT_EQ(mappings_of(log_path()), c.window_cut ? 0 : 1);
    if (c.window_cut) {
      testing_support::write_file(log_path(), pattern(kSize));
      expect_as_pread(size / 2, kRecord);
      EXPECT_EQ(mappings_of(log_path()), 0) << "a handle whose window was cut maps no more";
    }
    ASSERT_EQ(files_.close(reader), 0);
  }
}

// The guard passes a fault outside every window on: to the handler that was
// there before it, else to the default action, which ends the process.
TEST(MappedWindowGuardTest, AFaultOutsideAWindowGoesOn) {
  TempDir dir;
  struct Case {
    const char* previous;
    const char* bus_error;
    const char* outcome;  // the exit status as the shell gives it; 135 is killed by SIGBUS
  };
  const Case cases[] = {
      {"none", "fault", "135"}, {"handler", "fault", "42"}, {"none", "sent", "135"}};
  for (const Case& c : cases) {
    const std::string probe = std::string(BUS_FAULT_PROBE) + " " + c.previous + " " +
                              (dir / "probe").string() + " " + c.bus_error;
    const auto run = testing_support::run_process(
        {"/bin/sh", "-c", probe + " 2>/dev/null; echo $?"}, std::chrono::seconds(20));
    EXPECT_EQ(run.out, std::string(c.outcome) + "\n") << probe;
  }
}

}  // namespace
