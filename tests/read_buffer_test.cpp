// Files read through a handle's read buffer: the bytes are the file's, in any
// order of reads, across the buffer's edges and past the file's end, and a
// file another program cuts or grows while it is read gives what it now holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
// A fill of 131072 bytes holds 655 records and 72 bytes more, so the edges of fills fall inside
// records.
constexpr int32_t kRecord = 200;

// The first term repeats every 256 bytes; the second adds one every 4093, so a block read from the
// wrong place shows. Bytes 0 and 256 are both 0, but byte 4096 is 1. A shorter pattern is the
// beginning of a longer one, which the growth cases rely on.
std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(i * 7 + i / 4093);
  return bytes;
}

// Reads one file in two ways: handle_ goes through DosFiles and its buffer, reference_ is a plain
// descriptor whose pread gives the expected bytes. Nothing here assumes what the buffer holds; a
// test passes when both give the same bytes and the same length.
class BufferedReadTest : public ::testing::Test {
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
    // A negative result becomes an empty string; cast to size_t unclamped, it would ask for a huge
    // size.
    bytes.resize(static_cast<size_t>(std::max(got, 0)));
    return bytes;
  }
  std::string pread_of(int32_t offset, uint16_t count) const {
    std::string bytes(count, '\0');
    const ssize_t got = ::pread(reference_, bytes.data(), count, offset);
    bytes.resize(static_cast<size_t>(std::max<ssize_t>(got, 0)));
    return bytes;
  }
  // A failed ASSERT returns from this helper only, so the calling test goes on with its next read.
  void expect_as_pread(int32_t offset, uint16_t count) {
    ASSERT_EQ(host_read(offset, count), pread_of(offset, count))
        << "at " << offset << ", " << count << " bytes";
  }

  static constexpr int32_t kBuffer = 128 * 1024;           // what one fill reads
  // 72 whole fills and 4321 bytes.
  static constexpr size_t kSize = 9 * 1024 * 1024 + 4321;  // many fills, the last one short
  TempDir dir_;
  // Members are built in the order declared: the folder, the mount on it, then the files that use
  // the mount.
  DosMount mount_{"C:\\BBS\\", dir_.path()};
  DosFiles files_{mount_, std::chrono::milliseconds(0)};
  int16_t handle_ = -1;
  int reference_ = -1;
};

TEST_F(BufferedReadTest, ReadsInAnyOrderGiveWhatPreadGives) {
  const int32_t size = static_cast<int32_t>(kSize);
  struct Scan {
    const char* name;
    std::function<void()> reads;
  };
  const Scan scans[] = {
      {"backwards",
       [&] {
         // The odd step shares no factor with the fill size, so the reads begin at ever different
         // places within a fill.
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
         // The fixed seed repeats the same reads from run to run. Offsets go up to 100 bytes past
         // the end.
         std::mt19937 random(12);
         std::uniform_int_distribution<int32_t> offset(0, size + 100);
         std::uniform_int_distribution<int> count(1, 5000);
         for (int i = 0; i < 3000; ++i)
           expect_as_pread(offset(random), static_cast<uint16_t>(count(random)));
       }},
      {"astride each edge of a fill, both ways",
       [&] {
         // Edges are measured from the file's end and from its start; the size is no multiple of a
         // fill, so the two sets differ by 4321 bytes within one. Around each edge a read lies
         // half on either side, ends at it, starts at it, or starts one byte before it.
         for (const int32_t edge : {size - kBuffer, size - 2 * kBuffer, kBuffer, 2 * kBuffer}) {
           for (const int32_t at : {edge - kRecord / 2, edge - kRecord, edge, edge - 1})
             expect_as_pread(at, kRecord);
           for (const int32_t at : {edge - 1, edge, edge - kRecord, edge - kRecord / 2})
             expect_as_pread(at, kRecord);
         }
         // The largest count a uint16_t holds, begun 7 bytes before an edge.
         expect_as_pread(size - kBuffer - 7, 65535);
       }},
      {"at and past the end",
       [&] {
         // The first offset yields one byte and the others none. The last one plus 200 exceeds
         // INT32_MAX, so an end computed in 32 bits would overflow.
         for (const int32_t at : {size - 1, size, size + 1, size + kBuffer, INT32_MAX - 10})
           expect_as_pread(at, kRecord);
       }},
  };
  for (const Scan& scan : scans) {
    SCOPED_TRACE(scan.name);
    scan.reads();
  }
  EXPECT_EQ(files_.close(handle_), 0);
}

TEST_F(BufferedReadTest, AWriteThroughTheHostBetweenReadsIsSeen) {
  const int16_t writer = files_.open(kLog, kOpenWriteDenyWrite);
  ASSERT_GE(writer, 0);
  const int32_t middle = static_cast<int32_t>(kSize / 2);
  // Read before the write, so that old bytes left in a buffer would show in the read after it.
  expect_as_pread(middle, kRecord);
  const std::string changed(kRecord, 'w');
  // The first write replaces bytes inside the file; the second starts at its end and makes it 200
  // bytes longer.
  for (const int32_t at : {middle, static_cast<int32_t>(kSize)}) {
    ASSERT_EQ(files_.seek(writer, at, kSeekStart), at);
    ASSERT_EQ(files_.write(writer, changed.data(), kRecord), kRecord);
    EXPECT_EQ(host_read(at, kRecord), changed) << at;
  }
  // Lies across the old end: 100 bytes of the pattern, then 100 of the appended ones.
  expect_as_pread(static_cast<int32_t>(kSize) - kRecord / 2, kRecord);

  // The host's own cut (a write of nothing) is seen at once.
  expect_as_pread(middle, kRecord);
  const int32_t cut = middle + 1000;
  ASSERT_EQ(files_.seek(writer, cut, kSeekStart), cut);
  ASSERT_EQ(files_.write(writer, "", 0), 0);
  // The three reads cover the cut itself, where 100 of 200 bytes remain, a place past the new end,
  // which gives none, and one 1 MiB before it, which the cut left alone.
  expect_as_pread(cut - kRecord / 2, kRecord);
  expect_as_pread(cut + 10, kRecord);
  expect_as_pread(cut - 1024 * 1024, kRecord);
}

// Another program cuts the file, or appends to it, while the host reads it
// backwards; every read after gives what pread gives, once the reads leave
// the stretch the buffer holds (caller logs only grow at their end).
TEST_F(BufferedReadTest, AFileCutOrGrownWhileReadReadsAsPreadDoes) {
  const int32_t size = static_cast<int32_t>(kSize);
  struct Case {
    const char* name;
    int32_t length;
  };
  const Case cases[] = {
      {"cut to zero", 0},
      {"cut to the middle", size - 3 * 1024 * 1024 + 1000},
      {"cut inside the last fill", size - 50},
      {"grown by a few records", size + 5 * kRecord},
      {"grown by more than a fill", size + 3 * kBuffer + 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the full file again, since the one before changed its length.
    testing_support::write_file(log_path(), pattern(kSize));
    const int16_t reader = files_.open(kLog, kOpenReadDenyNone);
    ASSERT_GE(reader, 0);
    // host_read works on handle_, so the handle of this case takes its place.
    handle_ = reader;
    // Ends about 2 MiB before the end of the file. The offsets checked after the change all lie
    // much further from there than one fill, so those reads must leave the buffered stretch.
    for (int32_t at = size - kRecord; at > size - 2 * 1024 * 1024; at -= kRecord)
      ASSERT_EQ(host_read(at, kRecord), pread_of(at, kRecord));

    // Run as a separate process, so the change does not pass through files_.
    const auto changed = testing_support::run_process(
        {"/usr/bin/truncate", "-s", std::to_string(c.length), log_path().string()});
    ASSERT_EQ(changed.exit_code, 0) << changed.err;
    if (c.length > size) {
      const int fd = ::open(log_path().c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      // truncate grows a file with zeros; this lays the pattern over them from the old end, plus
      // one byte more. Growth by five records writes 1001 bytes.
      const std::string grown = pattern(static_cast<size_t>(c.length) + 1).substr(kSize);
      ASSERT_EQ(::pwrite(fd, grown.data(), grown.size(), size), static_cast<ssize_t>(grown.size()));
      ::close(fd);
    }

    // The offsets near a length of 0 are negative and become 0 below.
    for (const int32_t at : {c.length - 300, c.length - 150, c.length - 1, c.length, size,
                             size - 4000, size - 3 * 1024 * 1024, 0}) {
      expect_as_pread(std::max(at, 0), kRecord);
    }
    ASSERT_EQ(files_.close(reader), 0);
  }
}

}  // namespace
