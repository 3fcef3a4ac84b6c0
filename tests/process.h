// Child processes for the tests of what nodes share: run a command to its end
// and collect what it printed, or start one and talk to it through pipes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

struct Finished {
  int exit_code = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] a path) to its end. A process still running after
// `most` is killed and answers -1, so a fault never hangs the test.
Finished run_process(const std::vector<std::string>& argv,
                     std::chrono::milliseconds most = std::chrono::seconds(60));

// The programs copied into `folder` (made 0755) with their modes 0755, so
// that another user runs them wherever the build lies (a clone in root's
// home is 0700); the copy of the first. The host finds its modules beside it.
std::string copy_for_another_user(const std::string& folder,
                                  const std::vector<std::string>& programs);

// What the peer of socket `fd` sends until it closes or `most` has passed.
std::string read_until_closed(int fd, std::chrono::milliseconds most);

// A started process whose standard error is read line by line.
class Running {
 public:
  explicit Running(const std::vector<std::string>& argv);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  pid_t pid() const { return pid_; }
  // The next line of its standard error, without the line end; empty at its
  // end, or when none came within `most`.
  std::string read_err_line(std::chrono::milliseconds most = std::chrono::seconds(30));
  // Waits for its end; the exit code, or -1.
  int wait();
  // The same within `most`; a process still running then is killed (-1).
  int wait_within(std::chrono::milliseconds most);

 private:
  pid_t pid_ = -1;
  int err_fd_ = -1;
  std::string pending_;
  bool waited_ = false;
};

}  // namespace testing_support
