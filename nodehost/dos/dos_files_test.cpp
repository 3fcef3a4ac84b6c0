#include "nodehost/dos/dos_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "host/abi/services.h"
#include "nodehost/dos/share_mode.h"
#include "tests/held_open.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

using testing_support::HeldOpen;
using testing_support::TempDir;

constexpr char kLog[] = "C:\\BBS\\BINLOG.WYX";

TEST(ShareModeTest, DecodesDosOpenModes) {
  struct Case {
    uint16_t mode;
    bool valid, read, write, deny_read, deny_write;
  };
  const Case cases[] = {
      {0x40, true, true, false, false, false},  // read, deny none
      {0x21, true, false, true, false, true},   // write, deny write
      {0x12, true, true, true, true, true},     // read/write, deny all
      {0x30, true, true, false, true, false},   // read, deny read
      {0x02, true, true, true, true, true},     // compatibility mode: deny all
      {0xC0, true, true, false, false, false},  // the inherit bit changes nothing
      {0x03, false, false, false, false, false}, {0x50, false, false, false, false, false},
      {0x48, false, false, false, false, false}, {0x140, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const auto m = decode_open_mode(c.mode);
    ASSERT_EQ(m.has_value(), c.valid) << std::hex << c.mode;
    if (!m) continue;
    EXPECT_EQ(m->read, c.read) << std::hex << c.mode;
    EXPECT_EQ(m->write, c.write) << std::hex << c.mode;
    EXPECT_EQ(m->deny_read, c.deny_read) << std::hex << c.mode;
    EXPECT_EQ(m->deny_write, c.deny_write) << std::hex << c.mode;
  }
}

// Another process holds the file open in one mode; this one asks for another.
TEST(ShareModeTest, ConflictsHoldAcrossProcesses) {
  struct Case {
    uint16_t held, asked;
    bool granted;
  };
  const Case cases[] = {
      {0x21, 0x21, false},                       // a second recorder waits its turn
      {0x21, 0x40, true},                        // a viewer reads while a recorder appends
      {0x40, 0x21, true},                        // a recorder appends while a viewer reads
      {0x40, 0x40, true},  {0x12, 0x40, false},  // the holder denies everything
      {0x40, 0x12, false},                       // the new open would deny the holder's read
      {0x30, 0x40, false},                       // deny read
      {0x20, 0x21, false},                       // read deny-write keeps writers out
      {0x20, 0x40, true},  {0x41, 0x20, false},  // deny-write asked while someone writes
  };
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "x");
  DosMount mount("C:\\BBS\\", dir.path());
  for (const Case& c : cases) {
    HeldOpen other(dir.path(), kLog, c.held);
    ASSERT_TRUE(other.opened());
    DosFiles files(mount, std::chrono::milliseconds(0));
    const int16_t handle = files.open(kLog, c.asked);
    EXPECT_EQ(handle >= 0, c.granted) << std::hex << "held 0x" << c.held << " asked 0x" << c.asked;
  }
}

// A log the host may write but not read (mode 0200) is opened write-only; its
// claims keep the others out as a read-write open's do.
TEST(ShareModeTest, AWriteOnlyDescriptorsClaimsHold) {
  struct Case {
    uint16_t held, asked;
    bool granted;
  };
  const Case cases[] = {
      {0x21, 0x21, false}, {0x21, 0x40, true}, {0x21, 0x20, false},
      {0x41, 0x20, false}, {0x41, 0x40, true}, {0x11, 0x40, false},
  };
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "x");
  DosMount mount("C:\\BBS\\", dir.path());
  for (const Case& c : cases) {
    const int write_only = ::open((dir / "BINLOG.WYX").c_str(), O_WRONLY);
    ASSERT_TRUE(claim_share_mode(write_only, *decode_open_mode(c.held)));
    DosFiles files(mount, std::chrono::milliseconds(0));
    EXPECT_EQ(files.open(kLog, c.asked) >= 0, c.granted)
        << std::hex << "held 0x" << c.held << " asked 0x" << c.asked;
    ::close(write_only);
  }
}

TEST(ShareModeTest, ClosingOneOpenLeavesTheOthersClaims) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "x");
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  const int16_t writer = files.open(kLog, kOpenWriteDenyWrite);
  const int16_t reader = files.open(kLog, kOpenReadDenyNone);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(files.close(reader), 0);
  DosFiles other_node(mount, std::chrono::milliseconds(0));
  EXPECT_EQ(other_node.open(kLog, kOpenWriteDenyWrite), -1);
}

// A reader asks whether a writer still has the log open: a held open that
// can write says yes whatever it denies; one that only reads, or none, no.
TEST(ShareModeTest, AReaderSeesWhetherAWriterHasTheFileOpen) {
  struct Case {
    uint16_t held;  // 0: nothing held
    bool written;
  };
  const Case cases[] = {{0, false},   {0x40, false}, {0x20, false},
                        {0x21, true}, {0x41, true},  {0x12, true}};
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "x");
  for (const Case& c : cases) {
    std::optional<HeldOpen> other;
    if (c.held != 0) other.emplace(dir.path(), kLog, c.held);
    const int reader = ::open((dir / "BINLOG.WYX").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(written_elsewhere(reader), c.written) << std::hex << "held 0x" << c.held;
    other.reset();
    EXPECT_FALSE(written_elsewhere(reader)) << std::hex << "closed 0x" << c.held;
    ::close(reader);
  }
}

// What the host tells the sysop comes from here: the last write to each file
// and the last failure, with why.
TEST(DosFilesTest, RemembersTheLastWriteAndWhyAnOperationFailed) {
  TempDir dir;
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  EXPECT_EQ(files.history(kLog), nullptr);
  const int16_t log = files.open_or_create(kLog, kOpenWriteDenyWrite, kCreateWritable);
  ASSERT_GE(log, 0);
  EXPECT_TRUE(files.history(kLog)->opened);
  EXPECT_EQ(files.write(log, "12345", 5), 5);
  EXPECT_EQ(files.history("c:\\bbs\\binlog.wyx")->last_write, 5);
  files.faults().short_write_at = 2;
  files.faults().short_write_bytes = 2;
  EXPECT_EQ(files.write(log, "6789", 4), 2);
  EXPECT_EQ(files.history(kLog)->last_write, 2);
  EXPECT_EQ(files.history(kLog)->failure, "wrote 2 of 4 bytes");
  EXPECT_EQ(files.write(log, "", 0), 0);  // cut back
  EXPECT_EQ(files.history(kLog)->last_write, 0);
  DosFiles other_node(mount, std::chrono::milliseconds(0));
  EXPECT_EQ(other_node.open(kLog, kOpenWriteDenyWrite), -1);
  EXPECT_EQ(other_node.history(kLog)->failure, "held by another node");
  EXPECT_FALSE(other_node.history(kLog)->opened);
  EXPECT_EQ(other_node.open("C:\\BBS\\MISSING", kOpenReadDenyNone), -1);
  EXPECT_TRUE(other_node.history("C:\\BBS\\MISSING")->missing);
  EXPECT_EQ(other_node.shown_name(kLog), (dir / "BINLOG.WYX").string());
}

// A file's history is told under the name its operations found, without
// looking the name up again: a log in lower case, moved aside and started
// anew in upper case after the host wrote to it, is still the one it wrote.
TEST(DosFilesTest, TellsAFilesHistoryUnderTheNameItsOperationsFound) {
  TempDir dir;
  testing_support::write_file(dir / "binlog.wyx", "");
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  const int16_t log = files.open(kLog, kOpenWriteDenyWrite);
  ASSERT_GE(log, 0);
  EXPECT_EQ(files.write(log, "12345", 5), 5);
  ASSERT_EQ(files.close(log), 0);
  std::filesystem::rename(dir / "binlog.wyx", dir / "BINLOG.OLD");
  testing_support::write_file(dir / "BINLOG.WYX", "");
  ASSERT_NE(files.history(kLog), nullptr);
  EXPECT_EQ(files.history(kLog)->last_write, 5);
  EXPECT_EQ(files.shown_name(kLog), (dir / "binlog.wyx").string());
  EXPECT_EQ(files.history("C:\\BBS\\BINLOG.OLD"), nullptr);
}

TEST(DosFilesTest, NoFileOf2GiBOrMoreIsOpenedAndNoWriteMakesOne) {
  TempDir dir;
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  testing_support::write_file(dir / "BINLOG.WYX", "");
  std::filesystem::resize_file(dir / "BINLOG.WYX", kMostFileLength - 100);
  const int16_t log = files.open(kLog, 0x42);
  ASSERT_GE(log, 0);
  ASSERT_EQ(files.seek(log, 0, kSeekEnd), kMostFileLength - 100);
  const std::string record(200, 'r');
  EXPECT_EQ(files.write(log, record.data(), 200), -1);
  EXPECT_EQ(files.write(log, record.data(), 100), 100);  // up to the last byte a length can say
  files.close(log);
  std::filesystem::resize_file(dir / "BINLOG.WYX", kMostFileLength + 1);
  EXPECT_EQ(files.open(kLog, kOpenReadDenyNone), -1);
  EXPECT_NE(files.history(kLog)->failure.find("2 GiB or more"), std::string::npos);
}

TEST(DosFilesTest, CreateCutsTheFileButOpenOrCreateKeepsIt) {
  TempDir dir;
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  testing_support::write_file(dir / "BINLOG.WYX", "records");
  const int16_t kept = files.open_or_create(kLog, kOpenWriteDenyWrite, kCreateWritable);
  ASSERT_GE(kept, 0);
  EXPECT_EQ(files.length(kept), 7);
  files.close(kept);
  const int16_t created = files.create("C:\\BBS\\NEW.TXT", kCreateWritable);
  ASSERT_GE(created, 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "NEW.TXT"));
  files.close(created);
  const int16_t cut = files.create(kLog, kCreateWritable);
  ASSERT_GE(cut, 0);
  EXPECT_EQ(files.length(cut), 0);
}

TEST(DosFilesTest, CreateNeverCutsAFileAnotherNodeHolds) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "records");
  HeldOpen other(dir.path(), kLog, kOpenWriteDenyWrite);
  ASSERT_TRUE(other.opened());
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  EXPECT_EQ(files.create(kLog, kCreateWritable), -1);
  EXPECT_EQ(files.open_or_create(kLog, kOpenWriteDenyWrite, kCreateWritable), -1);
  EXPECT_EQ(testing_support::read_file(dir / "BINLOG.WYX"), "records");
}

TEST(DosFilesTest, AConflictThatEndsWithinTheRetryTimeIsGranted) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "");
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::seconds(10));
  DosFiles holder(mount, std::chrono::milliseconds(0));
  const int16_t held = holder.open(kLog, kOpenWriteDenyWrite);
  ASSERT_GE(held, 0);
  std::thread other_node([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.close(held);
  });
  EXPECT_GE(files.open(kLog, kOpenWriteDenyWrite), 0);
  other_node.join();
}

// A node that waited for another's claim to go holds, once let in, the
// claims of its own open mode, no more and no less: its wait's hold on what
// it waited for is gone, so an open its mode shares with gets in at once,
// and one it does not share with is refused.
TEST(DosFilesTest, AnOpenLetInAfterWaitingClaimsItsModeAndNoMore) {
  struct Case {
    uint16_t waiter;   // the open mode that waits for a writer deny-write
    uint16_t beside;   // an open mode that shares with the waiter
    uint16_t refused;  // one that does not
  };
  const Case cases[] = {
      {0x22, 0x40, 0x30},  // read-write deny-write; read deny-none; read deny-read
      {0x42, 0x40, 0x30},  // read-write deny-none; read deny-none; read deny-read
      {0x21, 0x30, 0x41},  // write deny-write; read deny-read; write deny-none
      {0x32, 0x41, 0x30},  // read-write deny-read; write deny-none; read deny-read
  };
  for (const Case& c : cases) {
    TempDir dir;
    testing_support::write_file(dir / "BINLOG.WYX", "");
    DosMount mount("C:\\BBS\\", dir.path());
    HeldOpen holder(dir.path(), kLog, kOpenWriteDenyWrite);
    ASSERT_TRUE(holder.opened());
    std::thread other_node([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      holder.let_go();
    });
    DosFiles waiter(mount, std::chrono::seconds(20));
    EXPECT_GE(waiter.open(kLog, c.waiter), 0) << c.waiter;
    other_node.join();
    DosFiles others(mount, std::chrono::milliseconds(0));
    const int16_t shared = others.open(kLog, c.beside);
    EXPECT_GE(shared, 0) << c.waiter << " " << c.beside;
    others.close(shared);
    EXPECT_EQ(others.open(kLog, c.refused), -1) << c.waiter << " " << c.refused;
  }
}

// A node that tries again and again for a write keeps no claim between its
// tries, so a viewer that asks for read deny-write beside a reader gets in.
TEST(DosFilesTest, AnOpenThatTriesAgainHoldsNoClaimsMeanwhile) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "");
  HeldOpen reader(dir.path(), kLog, 0x20);  // read, deny write
  ASSERT_TRUE(reader.opened());
  DosMount mount("C:\\BBS\\", dir.path());
  std::thread writer([&] {
    DosFiles files(mount, std::chrono::milliseconds(300));
    EXPECT_EQ(files.open(kLog, 0x41), -1);  // write, deny none: the reader denies it
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  DosFiles viewer(mount, std::chrono::milliseconds(200));
  EXPECT_GE(viewer.open(kLog, 0x20), 0);
  writer.join();
}

TEST(DosFilesTest, ReadsWritesSeeksAndTruncatesAsDosDoes) {
  TempDir dir;
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  EXPECT_EQ(files.exists(kLog), -1);
  const int16_t h = files.open_or_create(kLog, kOpenWriteDenyWrite, kCreateWritable);
  ASSERT_GE(h, 0);
  EXPECT_EQ(files.exists(kLog), 0);
  EXPECT_EQ(files.write(h, "0123456789", 10), 10);
  EXPECT_EQ(files.seek(h, -4, kSeekEnd), 6);
  EXPECT_EQ(files.write(h, "", 0), 0);  // a write of nothing cuts the file here
  EXPECT_EQ(files.length(h), 6);
  char byte;
  EXPECT_EQ(files.read(h, &byte, 1), -1);  // the handle is write-only
  EXPECT_EQ(files.seek(h, 0, 3), -1);
  EXPECT_EQ(files.close(h), 0);
  EXPECT_EQ(files.close(h), -1);
  const int16_t r = files.open(kLog, kOpenReadDenyNone);
  char text[8] = {};
  EXPECT_EQ(files.read(r, text, 8), 6);
  EXPECT_STREQ(text, "012345");
  EXPECT_EQ(files.write(r, "x", 1), -1);  // and this one read-only
  EXPECT_EQ(files.open("C:\\BBS\\MISSING", kOpenReadDenyNone), -1);
  EXPECT_EQ(files.open(kLog, 0x03), -1);
  EXPECT_EQ(files.open("C:\\OTHER\\BINLOG.WYX", kOpenReadDenyNone), -1);
  EXPECT_EQ(files.open("C:\\BBS", kOpenReadDenyNone), -1);
}

TEST(DosFilesTest, FaultSeamFailsTheChosenOperation) {
  TempDir dir;
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  files.faults().fail_at = 2;
  const int16_t h = files.open_or_create(kLog, kOpenWriteDenyWrite, kCreateWritable);  // 1
  ASSERT_GE(h, 0);
  EXPECT_EQ(files.write(h, "abc", 3), -1);  // 2 fails
  files.faults().short_write_at = 2;
  files.faults().short_write_bytes = 1;
  EXPECT_EQ(files.write(h, "abc", 3), 3);  // the first write that ran
  EXPECT_EQ(files.write(h, "abc", 3), 1);  // the second is short
  EXPECT_EQ(files.length(h), 4);
}

}  // namespace
}  // namespace nodehost

namespace nodehost {
namespace {

TEST(DosFilesTest, SeeksFromEachOriginAsDosDoes) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "0123456789");
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  const int16_t h = files.open(kLog, kOpenReadDenyNone);
  ASSERT_GE(h, 0);
  struct Case {
    int32_t offset;
    uint16_t origin;
    int32_t position;  // -1: refused, the position stays
  };
  const Case cases[] = {{4, kSeekStart, 4},
                        {-1, kSeekStart, -1},
                        {2, kSeekCurrent, 6},
                        {-7, kSeekCurrent, -1},
                        {-3, kSeekEnd, 7},
                        {5, kSeekEnd, 15},
                        {INT32_MAX, kSeekStart, INT32_MAX},
                        {1, kSeekCurrent, -1},
                        {0, 3, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(files.seek(h, c.offset, c.origin), c.position) << c.offset << " from " << c.origin;
  EXPECT_EQ(files.seek(h, 3, kSeekStart), 3);
  char bytes[4] = {};
  EXPECT_EQ(files.read(h, bytes, 3), 3);
  EXPECT_STREQ(bytes, "345");
  EXPECT_EQ(files.seek(h + 1, 0, kSeekStart), -1);  // no such handle
}

// A seek from the start and a read the buffer holds, served inline, are
// counted and failed like every other operation.
TEST(DosFilesTest, FaultSeamCountsTheInlineSeeksAndReads) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", "0123456789");
  DosMount mount("C:\\BBS\\", dir.path());
  for (int failing = 2; failing <= 5; ++failing) {
    DosFiles files(mount, std::chrono::milliseconds(0));
    files.faults().fail_at = failing;
    const int16_t h = files.open(kLog, kOpenReadDenyNone);  // 1
    char byte = 0;
    const int32_t results[] = {files.read(h, &byte, 1),        // 2: fills the buffer
                               files.seek(h, 5, kSeekStart),   // 3
                               files.read(h, &byte, 1),        // 4: the buffer holds it
                               files.seek(h, 0, kSeekStart)};  // 5
    const int32_t expected[] = {1, 5, 1, 0};
    for (int op = 2; op <= 5; ++op)
      EXPECT_EQ(results[op - 2], op == failing ? -1 : expected[op - 2]) << op << " of " << failing;
    // A read that failed is remembered: the reader saw less than the file holds.
    const bool read_failed = failing == 2 || failing == 4;
    EXPECT_EQ(files.history(kLog)->unread.empty(), !read_failed) << failing;
  }
}

TEST(DosFilesTest, BufferedReadsGiveTheFilesBytesInEitherDirection) {
  TempDir dir;
  std::string content(700 * 1024 + 13, '\0');
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>(i * 7 + i / 251);
  testing_support::write_file(dir / "BINLOG.WYX", content);
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  const int16_t h = files.open(kLog, kOpenReadDenyNone);
  ASSERT_GE(h, 0);
  char record[200];
  const auto read_at = [&](int32_t offset) {
    EXPECT_EQ(files.seek(h, offset, kSeekStart), offset);
    const int32_t got = files.read(h, record, sizeof record);
    return std::string(record, static_cast<size_t>(std::max(got, 0)));
  };
  for (int32_t offset = static_cast<int32_t>(content.size()) - 200; offset >= 0; offset -= 4999) {
    ASSERT_EQ(read_at(offset), content.substr(static_cast<size_t>(offset), 200)) << offset;
  }
  for (int32_t offset = 0; offset < static_cast<int32_t>(content.size()); offset += 7001) {
    ASSERT_EQ(read_at(offset), content.substr(static_cast<size_t>(offset), 200)) << offset;
  }
  EXPECT_EQ(read_at(static_cast<int32_t>(content.size()) - 5), content.substr(content.size() - 5));
}

TEST(DosFilesTest, AWriteThroughTheHostIsSeenByABufferedReader) {
  TempDir dir;
  testing_support::write_file(dir / "BINLOG.WYX", std::string(1000, 'a'));
  DosMount mount("C:\\BBS\\", dir.path());
  DosFiles files(mount, std::chrono::milliseconds(0));
  const int16_t reader = files.open(kLog, kOpenReadDenyNone);
  const int16_t writer = files.open(kLog, kOpenWriteDenyWrite);
  char byte = 0;
  ASSERT_EQ(files.read(reader, &byte, 1), 1);
  EXPECT_EQ(byte, 'a');
  files.seek(writer, 500, kSeekStart);
  EXPECT_EQ(files.write(writer, "b", 1), 1);
  files.seek(reader, 500, kSeekStart);
  ASSERT_EQ(files.read(reader, &byte, 1), 1);
  EXPECT_EQ(byte, 'b');
}

}  // namespace
}  // namespace nodehost
