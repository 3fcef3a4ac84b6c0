#include "nodehost/dos/true_end.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// A network file system's answers, as a row scripts them: the sizes the
// client gives one after another (then none, with EIO), each hole the server
// finds (-1: none, with ENXIO), and what fsync answers.
class ScriptedAnswers : public EndAnswers {
 public:
  ScriptedAnswers(std::vector<std::optional<off_t>> sizes, std::vector<off_t> holes, int sync_error)
      : sizes_(std::move(sizes)), holes_(std::move(holes)), sync_error_(sync_error) {}
  std::optional<off_t> size(int, bool ask_server) const override {
    asked_server_ = asked_server_ || ask_server;
    if (sizes_asked_ < sizes_.size()) return sizes_[sizes_asked_++];
    errno = EIO;
    return std::nullopt;
  }
  off_t hole_from(int, off_t from) const override {
    froms_.push_back(from);
    const off_t hole = holes_asked_ < holes_.size() ? holes_[holes_asked_++] : -1;
    if (hole < 0) errno = ENXIO;
    return hole;
  }
  int sync(int) const override {
    ++syncs_;
    errno = sync_error_;
    return sync_error_ == 0 ? 0 : -1;
  }
  bool asked_server() const { return asked_server_; }
  const std::vector<off_t>& froms() const { return froms_; }
  int syncs() const { return syncs_; }

 private:
  std::vector<std::optional<off_t>> sizes_;
  std::vector<off_t> holes_;
  int sync_error_;
  mutable size_t sizes_asked_ = 0;
  mutable size_t holes_asked_ = 0;
  mutable bool asked_server_ = false;
  mutable std::vector<off_t> froms_;
  mutable int syncs_ = 0;
};

// The end on a folder other machines share, by what its file system answers:
// the client's size is trusted only where the server finds the end there; an
// end beyond it is another machine's append, which a writer takes at once and
// a reader only once the client has taken the server's size; answers that
// still disagree, or a sync that fails, give no end.
TEST(TrueEndTest, OnASharedFolderTheServersEndIsFoundWhateverTheClientBelieves) {
  struct Case {
    const char* what;
    LengthFor use;
    std::vector<std::optional<off_t>> sizes;
    std::vector<off_t> holes;
    int sync_error;
    std::optional<off_t> length;
    int syncs;
    const char* failure;  // empty: none
  };
  const LengthFor write = LengthFor::Writing;
  const LengthFor read = LengthFor::Reading;
  const Case cases[] = {
      {"client and server agree", write, {400}, {400}, 0, 400, 0, ""},
      {"an empty file", write, {0}, {-1}, 0, 0, 0, ""},
      {"another machine appended: a writer takes its end", write, {400}, {600}, 0, 600, 0, ""},
      {"another machine appended: a reader syncs first",
       read,
       {400, 600},
       {600, 600},
       0,
       600,
       1,
       ""},
      {"the file is shorter than the client believes", write, {400, 200}, {-1, 200}, 0, 200, 1, ""},
      {"grown again after the sync", read, {400, 600}, {600, 800}, 0, 600, 1, ""},
      {"still shorter after the sync",
       write,
       {400, 400},
       {-1, 200},
       0,
       std::nullopt,
       1,
       "the file system's answers disagree"},
      {"the sync fails", read, {400, 600}, {600, 600}, EIO, std::nullopt, 1, "Input/output error"},
      {"no size after the sync", read, {400}, {600}, 0, std::nullopt, 1, "Input/output error"},
      {"no size at all", write, {}, {}, 0, std::nullopt, 0, "Input/output error"},
  };
  for (const Case& c : cases) {
    const ScriptedAnswers answers(c.sizes, c.holes, c.sync_error);
    std::string why;
    EXPECT_EQ(true_length(7, true, c.use, why, answers), c.length) << c.what << ": " << why;
    EXPECT_EQ(answers.syncs(), c.syncs) << c.what;
    EXPECT_TRUE(answers.asked_server() || c.sizes.empty()) << c.what;
    if (!c.sizes.empty() && c.sizes[0]) {
      ASSERT_FALSE(answers.froms().empty()) << c.what;
      EXPECT_EQ(answers.froms()[0], *c.sizes[0] > 0 ? *c.sizes[0] - 1 : 0) << c.what;
    }
    if (std::string(c.failure).empty()) {
      EXPECT_EQ(why, "") << c.what;
    } else {
      EXPECT_NE(why.find(c.failure), std::string::npos) << c.what << ": " << why;
    }
  }
}

// A folder of this machine's own: the kernel's size is the file's, and
// nothing more is asked.
TEST(TrueEndTest, OnAFolderOfThisMachineTheClientsSizeIsTheEnd) {
  const ScriptedAnswers answers({400}, {600}, 0);
  std::string why;
  EXPECT_EQ(true_length(7, false, LengthFor::Reading, why, answers), 400);
  EXPECT_FALSE(answers.asked_server());
  EXPECT_TRUE(answers.froms().empty());
  EXPECT_EQ(answers.syncs(), 0);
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
