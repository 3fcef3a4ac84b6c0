// `nodehost log --follow` as a sysop runs it on a terminal: what the log
// holds, then each call as it lands, once, in every form, across the log
// being moved aside, until interrupted.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/pty_process.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::call_on;
using testing_support::PtyProcess;
using testing_support::run_process;
using testing_support::TempDir;

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

class LogFollowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::write_log(log_file, {call_on(12, 8, 0, 5, 1, 2400, "First Caller", "Delft")});
  }
  std::vector<std::string> follow(std::vector<std::string> options) const {
    options.insert(options.begin(),
                   {NODEHOST_PROGRAM, "log", "--sysdir", dir.path().string(), "--follow"});
    return options;
  }
  // A hang-up as a board's node makes it.
  void call(const std::string& name, int node) const {
    const auto done = run_process({NODEHOST_PROGRAM, "call", "--sysdir", dir.path().string(),
                                   "--node", std::to_string(node), "--name", name});
    ASSERT_EQ(done.exit_code, 0) << done.err;
  }
  void append(const calllog::CallRecord& record) const {
    std::ofstream(log_file, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(&record), sizeof record);
  }
  TempDir dir;
  fs::path log_file = dir / "BINLOG.WYX";
};

struct FormCase {
  const char* option;  // nullptr: the table
  const char* heading;
};

TEST_F(LogFollowTest, EachCallOnceAsItLandsInEveryForm) {
  const FormCase forms[] = {
      {nullptr, "Logon Logout"}, {"--json", nullptr}, {"--csv", "index,date,"}};
  for (const FormCase& form : forms) {
    SCOPED_TRACE(form.option ? form.option : "table");
    PtyProcess follower(
        follow(form.option ? std::vector<std::string>{form.option} : std::vector<std::string>{}),
        24, 120);
    ASSERT_TRUE(follower.wait_for("First Caller")) << follower.output();
    const std::string name = std::string("Live ") + (form.option ? form.option + 2 : "table");
    call(name, 1);
    ASSERT_TRUE(follower.wait_for(name)) << follower.output();
    const std::string next = std::string("Then ") + (form.option ? form.option + 2 : "table");
    call(next, 2);
    ASSERT_TRUE(follower.wait_for(next)) << follower.output();
    follower.signal_group(SIGINT);
    follower.wait();
    EXPECT_EQ(count_of(follower.output(), name), 1u) << follower.output();
    EXPECT_EQ(count_of(follower.output(), "First Caller"), 1u) << follower.output();
    EXPECT_EQ(count_of(follower.output(), next), 1u) << follower.output();
    if (form.heading) {
      EXPECT_EQ(count_of(follower.output(), form.heading), 1u);
    }
  }
}

// The log moved aside by a rotation: the calls that landed in it before the
// move, then the new file's; the filters hold for the new calls too.
TEST_F(LogFollowTest, ALogMovedAsideIsFollowedIntoTheNewFile) {
  PtyProcess follower(follow({"--json", "--node", "1"}), 24, 200);
  ASSERT_TRUE(follower.wait_for("First Caller")) << follower.output();
  append(call_on(12, 9, 0, 5, 2, 2400, "Other Node", "Gouda"));
  append(call_on(12, 9, 5, 5, 1, 2400, "Before The Move", "Gouda"));
  fs::rename(log_file, dir / "BINLOG.001");
  call("After The Move", 1);
  ASSERT_TRUE(follower.wait_for("After The Move")) << follower.output();
  follower.signal_group(SIGINT);
  follower.wait();
  const std::string& out = follower.output();
  EXPECT_EQ(count_of(out, "Other Node"), 0u) << out;
  EXPECT_EQ(count_of(out, "Before The Move"), 1u) << out;
  EXPECT_EQ(count_of(out, "After The Move"), 1u) << out;
  EXPECT_LT(out.find("{\"index\":2,"), out.find("{\"index\":0,", out.find("Before The Move")))
      << out;
}

// A board without a log yet: the follow says so and waits for its first call.
TEST_F(LogFollowTest, ALogNotThereYetIsWaitedFor) {
  fs::remove(log_file);
  PtyProcess follower(follow({"--json"}), 24, 200);
  ASSERT_TRUE(follower.wait_for("BINLOG.WYX is not there yet")) << follower.output();
  call("The First Ever", 3);
  ASSERT_TRUE(follower.wait_for("The First Ever")) << follower.output();
  follower.signal_group(SIGINT);
  follower.wait();
  EXPECT_NE(follower.output().find("{\"index\":0,"), std::string::npos) << follower.output();
}

// Hidden callers are left out of what is followed, and a location of none.
TEST_F(LogFollowTest, TheHiddenAreLeftOutOfTheFollow) {
  PtyProcess follower(follow({"--json", "--hide", "sysop", "--no-locations"}), 24, 200);
  ASSERT_TRUE(follower.wait_for("First Caller")) << follower.output();
  append(call_on(12, 9, 0, 5, 2, 2400, "SYSOP", "Console"));
  append(call_on(12, 9, 5, 5, 1, 2400, "Shown Caller", "Gouda"));
  ASSERT_TRUE(follower.wait_for("Shown Caller")) << follower.output();
  follower.signal_group(SIGINT);
  follower.wait();
  EXPECT_EQ(count_of(follower.output(), "SYSOP"), 0u) << follower.output();
  EXPECT_EQ(count_of(follower.output(), "Gouda"), 0u) << follower.output();
  EXPECT_EQ(count_of(follower.output(), "Delft"), 0u) << follower.output();
}

}  // namespace
