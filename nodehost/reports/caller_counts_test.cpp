// The callers' counts past their bound in memory: spilled to runs and merged
// back, they rank exactly as counted in memory, ties included; a temporary
// file that cannot be made or written is an error, never a wrong count.
#include "nodehost/reports/caller_counts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "nodehost/session/host_error.h"
#include "tests/temp_dir.h"

namespace nodehost {
namespace {

using Ranking = std::vector<std::pair<std::string, Usage>>;

// The message of the HostError `run` throws; "" when it throws none.
template <typename Run>
std::string error_of(Run run) {
  try {
    run();
  } catch (const HostError& e) {
    return e.what();
  }
  return "";
}

// Calls of 300 names, some often and many as often as others, in an order
// that mixes them: empty and 36-byte names and CP437 bytes above 0x7f too.
std::vector<std::pair<std::string, int>> mixed_calls() {
  std::vector<std::string> names = {"", std::string(36, 'z'), "\216\231rjan", "\201ber", "Zed"};
  for (int i = 0; names.size() < 300; ++i)
    names.push_back("Caller " + std::to_string(i * 7919 % 1000));
  std::vector<std::pair<std::string, int>> calls;
  uint32_t state = 12345;
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t n = 0; n <= i % 9; ++n) {
      state = state * 1103515245 + 12345;
      calls.emplace_back(names[i], static_cast<int>(state >> 16) % 90);
    }
  }
  std::shuffle(calls.begin(), calls.end(), std::minstd_rand(7));
  return calls;
}

// The ranking worked out the plain way: all counts, sorted by calls, then name.
Ranking reference(const std::vector<std::pair<std::string, int>>& calls, size_t count) {
  std::map<std::string, Usage> usage;
  for (const auto& [name, minutes] : calls) {
    ++usage[name].calls;
    usage[name].minutes += minutes;
  }
  Ranking all(usage.begin(), usage.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const auto& a, const auto& b) { return a.second.calls > b.second.calls; });
  all.resize(std::min(all.size(), count));
  return all;
}

TEST(CallerCountsTest, SpilledRunsRankAsCountedInMemory) {
  const auto calls = mixed_calls();
  struct Case {
    size_t names_in_memory;
    size_t merge_memory;  // 0: the least, so that entries cross the buffers' ends
    bool spills;
  };
  const Case cases[] = {{1, CallerCounts::kMergeMemory, true},
                        {7, CallerCounts::kMergeMemory, true},
                        {64, CallerCounts::kMergeMemory, true},
                        {64, 0, true},
                        {299, 0, true},
                        {300, CallerCounts::kMergeMemory, false},
                        {1000, CallerCounts::kMergeMemory, false}};
  for (const size_t count : {size_t{10}, size_t{1000}}) {
    const Ranking expected = reference(calls, count);
    for (const Case& c : cases) {
      CallerCounts counts(c.names_in_memory, open_spill_file, c.merge_memory);
      for (const auto& [name, minutes] : calls)
        counts.add(name, minutes);
      EXPECT_EQ(counts.busiest(count), expected) << c.names_in_memory << " names, " << count;
      EXPECT_EQ(counts.runs_written() > 0, c.spills) << c.names_in_memory;
    }
  }
}

// A caller's minutes past 2^32, summed in memory, in one run and across runs.
TEST(CallerCountsTest, MinutesAddUpPastThirtyTwoBits) {
  constexpr int kMinutes = 1500000000;
  for (const size_t names_in_memory : {size_t{1}, size_t{2}}) {
    CallerCounts counts(names_in_memory);
    for (const char* name : {"Ann", "Ann", "Ann", "Bob", "Ann"})
      counts.add(name, kMinutes);
    EXPECT_EQ(counts.busiest(1), (Ranking{{"Ann", {4, int64_t{4} * kMinutes}}})) << names_in_memory;
  }
}

// A full disk: the run cannot be written, and the count fails aloud.
TEST(CallerCountsTest, ARunThatCannotBeWrittenIsAnError) {
  CallerCounts counts(2, [] {
    return SpillFile{open("/dev/full", O_WRONLY | O_CLOEXEC), "/full"};
  });
  counts.add("Ann", 5);
  counts.add("Bob", 5);
  EXPECT_EQ(error_of([&] { counts.add("Cleo", 5); }),
            "cannot write the callers' counts to a temporary file in /full: "
            "No space left on device");
}

// TMPDIR for one test, as it was afterwards.
class TmpdirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("TMPDIR")) was_ = value;
  }
  void TearDown() override {
    if (was_) {
      setenv("TMPDIR", was_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  std::optional<std::string> was_;
};

// Whether one of this process's files is one in `folder`, unlinked or not.
bool holds_a_file_in(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.parent_path() == folder) return true;
  }
  return false;
}

TEST_F(TmpdirTest, TheFileIsMadeInTmpdirAndLeavesNothingThere) {
  testing_support::TempDir dir;
  testing_support::TempDir other;
  setenv("TMPDIR", dir.path().c_str(), 1);
  CallerCounts counts(1);
  for (const char* name : {"Ann", "Bob", "Ann", "Cleo"})
    counts.add(name, 1);
  ASSERT_GT(counts.runs_written(), 0U);
  EXPECT_TRUE(holds_a_file_in(dir.path()));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(counts.busiest(1), (Ranking{{"Ann", {2, 2}}}));

  // Where a file cannot be made without a name, it is unlinked at once.
  const SpillFile named = open_named_spill_file(other.path().string());
  EXPECT_TRUE(holds_a_file_in(other.path()));
  EXPECT_TRUE(std::filesystem::is_empty(other.path()));
  close(named.fd);

  setenv("TMPDIR", (dir.path() / "gone").c_str(), 1);
  EXPECT_EQ(error_of([] { open_spill_file(); }),
            "cannot make a temporary file in " + (dir.path() / "gone").string() +
                " for the callers' counts: No such file or directory");
}

}  // namespace
}  // namespace nodehost
