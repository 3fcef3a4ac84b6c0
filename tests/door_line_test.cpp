// A door's caller on a socket: the page and its prompt reach the caller
// before the host waits for the answer, and nothing goes out while it waits.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "nodehost/caller/page_pause.h"
#include "tests/temp_dir.h"
#include "tests/viewer_run.h"

namespace {

using testing_support::TempDir;

// Plays the caller against the viewer run as a child process, with a Unix socket pair as the line.
// DoorLine starts the child and gathers its output in one growing string, which the test searches
// between keystrokes. The log and drop file must be written before a DoorLine is built, since its
// constructor starts the viewer at once.
constexpr char kDropFile[] =
    "2\r\n7\r\n33600\r\nTest BBS\r\n12\r\nAnn Example\r\nAnnie\r\n20\r\n55\r\n1\r\n1\r\n";

// The viewer in door mode with its caller on the other end of `line`.
class DoorLine {
 public:
  explicit DoorLine(const TempDir& dir) {
    int ends[2];
    // Close-on-exec drops both original ends in the viewer; the dup2 copies lack the flag, so it
    // holds the line only as descriptors 0 and 1.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(ends[1], STDIN_FILENO);
      dup2(ends[1], STDOUT_FILENO);
      const std::string sysdir = dir.path().string(), drop = (dir / "DOOR32.SYS").string();
      execl(NODEHOST_PROGRAM, NODEHOST_PROGRAM, "view", "--sysdir", sysdir.c_str(), "--date",
            "2026-03-12", "--pause-unit-ms", "0", "--page-length", "10", "--no-ask", "--door32",
            drop.c_str(), "--", "0", static_cast<char*>(nullptr));
      _exit(127);
    }
    // While this copy stayed open, the caller would never read end-of-file after the viewer exits.
    close(ends[1]);
    caller_ = ends[0];
  }
  ~DoorLine() {
    // A result of 0 means the child still runs; if it has ended, this same call reaps it.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (caller_ >= 0) close(caller_);
  }
  DoorLine(const DoorLine&) = delete;
  DoorLine& operator=(const DoorLine&) = delete;

  // Reads what arrives within `most`; false when the line ended meanwhile.
  bool read_for(std::chrono::milliseconds most) {
    const auto deadline = std::chrono::steady_clock::now() + most;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{caller_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The deadline can pass after the loop's test, and a negative timeout would make poll wait
      // without limit.
      if (poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) break;
      char bytes[4096];
      const ssize_t got = read(caller_, bytes, sizeof bytes);
      if (got <= 0) return false;
      received.append(bytes, static_cast<size_t>(got));
    }
    return true;
  }
  // Searches everything received so far, so text split across reads is found, but text from an
  // earlier page matches at once.
  bool read_until(const std::string& text, std::chrono::milliseconds most) {
    const auto deadline = std::chrono::steady_clock::now() + most;
    while (received.find(text) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      if (!read_for(std::chrono::milliseconds(50))) break;
    }
    return received.find(text) != std::string::npos;
  }
  void type(const std::string& keys) {
    ASSERT_EQ(write(caller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  std::string received;

 private:
  pid_t pid_ = -1;
  int caller_ = -1;
};

TEST(DoorLineTest, ThePageAndItsPromptArriveBeforeTheHostWaits) {
  TempDir dir;
  std::vector<calllog::CallRecord> records;
  for (int i = 0; i < 14; ++i) {
    const std::string name = "Caller " + std::to_string(i);
    records.push_back(
        testing_support::call_on(12, 8, static_cast<uint8_t>(i), 5, 1, 9600, name.c_str(), "Town"));
  }
  testing_support::write_log(dir / "BINLOG.WYX", records);
  testing_support::write_file(dir / "DOOR32.SYS", kDropFile);
  DoorLine line(dir);
  ASSERT_TRUE(line.read_until(nodehost::kPausePrompt, std::chrono::seconds(10))) << line.received;
  EXPECT_NE(line.received.find("Caller 9 "), std::string::npos);
  ASSERT_TRUE(line.read_for(std::chrono::milliseconds(300)));
  EXPECT_TRUE(line.received.ends_with(nodehost::kPausePrompt)) << "nothing after the prompt";
  line.type("y");
  // Waits for a row, not the prompt: the first page's prompt is still in received and would match
  // immediately.
  ASSERT_TRUE(line.read_until("Caller 3 ", std::chrono::seconds(10))) << line.received;
  ASSERT_TRUE(line.read_for(std::chrono::milliseconds(300)));
  EXPECT_TRUE(line.received.ends_with(nodehost::kPausePrompt)) << "the second page's prompt";
  line.type("s");
  // False needs the line to close; mere silence for ten seconds would return true.
  EXPECT_FALSE(line.read_for(std::chrono::seconds(10))) << "the run ended";
  EXPECT_EQ(line.received.find("CALLERS"), std::string::npos) << "stopped at the second pause";
}

}  // namespace
