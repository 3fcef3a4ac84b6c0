#include "nodehost/dos/true_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "nodehost/common/retry.h"
#include "nodehost/dos/share_mode.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

using testing_support::TempDir;

// A folder of the machine's own disk or memory is local; a file system the
// host does not know as local (procfs here) may give stale sizes.
TEST(TrueEndTest, OnlyAFileSystemKnownAsLocalIsTrusted) {
  TempDir dir;
  EXPECT_FALSE(sizes_may_be_stale(dir.path()));
  EXPECT_FALSE(sizes_may_be_stale("/dev/shm"));
  EXPECT_TRUE(sizes_may_be_stale("/proc"));
  EXPECT_TRUE(sizes_may_be_stale(dir / "no such folder"));
}

// The length of a file as it is, asked both ways, for writing and reading;
// a file grown behind the descriptor is seen at once.
TEST(TrueEndTest, TheLengthIsTheFilesOnEveryWayOfAsking) {
  TempDir dir;
  testing_support::write_file(dir / "LOG", std::string(600, 'x'));
  const int fd = ::open((dir / "LOG").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  for (const bool shared : {false, true}) {
    for (const LengthFor use : {LengthFor::Writing, LengthFor::Reading}) {
      std::string why;
      EXPECT_EQ(true_length(fd, shared, use, why), 600) << shared << why;
    }
  }
  ASSERT_EQ(::pwrite(fd, "yy", 2, 600), 2);
  std::string why;
  EXPECT_EQ(true_length(fd, true, LengthFor::Writing, why), 602);
  ASSERT_EQ(::ftruncate(fd, 0), 0);
  EXPECT_EQ(true_length(fd, true, LengthFor::Reading, why), 0);
  std::string settled;
  EXPECT_TRUE(settle_writes(fd, settled)) << settled;
  ::close(fd);
}

// A descriptor whose length cannot be asked says why, and no length.
TEST(TrueEndTest, ALengthThatCannotBeAskedIsNone) {
  std::string why;
  EXPECT_EQ(true_length(-1, true, LengthFor::Writing, why), std::nullopt);
  EXPECT_NE(why.find("cannot be found"), std::string::npos) << why;
  std::string settled;
  EXPECT_FALSE(settle_writes(-1, settled));
  EXPECT_NE(settled.find("may not have reached the disk"), std::string::npos) << settled;
}

// The waits between tries grow from the first to the most and stay there,
// each in the upper half of its ceiling.
TEST(ShareBackOffTest, TheWaitsGrowToTheirBound) {
  ShareBackOff back_off;
  std::chrono::microseconds ceiling = kShareBackOffFirst;
  for (int i = 0; i < 20; ++i) {
    const std::chrono::microseconds wait = back_off.next();
    EXPECT_GE(wait, ceiling / 2) << i;
    EXPECT_LE(wait, ceiling) << i;
    ceiling = std::min(ceiling * 2, kShareBackOffMost);
  }
  EXPECT_EQ(ceiling, kShareBackOffMost);
}

// One appender of the host's log at a time, whatever their DOS claims.
TEST(ShareModeTest, OneAppenderAtATime) {
  TempDir dir;
  testing_support::write_file(dir / "NODEHOST.LOG", "");
  const int first = ::open((dir / "NODEHOST.LOG").c_str(), O_WRONLY);
  const int second = ::open((dir / "NODEHOST.LOG").c_str(), O_WRONLY);
  ASSERT_TRUE(claim_append(first));
  EXPECT_FALSE(claim_append(second));
  EXPECT_TRUE(claim_share_mode(second, ShareMode{.write = true, .deny_write = true}));
  give_back_append(first);
  EXPECT_TRUE(claim_append(second));
  ::close(first);
  ::close(second);
}

}  // namespace
// A call the kernel only put off is made again, a bounded number of times;
// any other error is the answer at once.
TEST(RetryTest, OnlyWhatIsPutOffIsTriedAgain) {
  struct Case {
    int error;
    int failures;  // before it succeeds
    int calls;     // made in all
    int result;
  };
  const Case cases[] = {
      {EINTR, 2, 3, 0},
      {EAGAIN, 1, 2, 0},
      {EIO, 1, 1, -1},
      {EINTR, 1000, kMostRetries, -1},
  };
  for (const Case& c : cases) {
    int calls = 0;
    const int result = retry_interrupted([&] {
      if (++calls > c.failures) return 0;
      errno = c.error;
      return -1;
    });
    EXPECT_EQ(result, c.result) << c.error << " " << c.failures;
    EXPECT_EQ(calls, c.calls) << c.error << " " << c.failures;
  }
}

}  // namespace nodehost
