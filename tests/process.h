// Child processes for the tests of what nodes share: run a command to its end
// and collect what it printed, or start one and talk to it through pipes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

struct Finished {
  int exit_code = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] a path) to its end.
Finished run_process(const std::vector<std::string>& argv);

// A started process whose standard error is read line by line.
class Running {
 public:
  explicit Running(const std::vector<std::string>& argv);
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  pid_t pid() const { return pid_; }
  // The next line of its standard error, without the line end; empty at its end.
  std::string read_err_line();
  // Waits for its end; the exit code, or -1.
  int wait();

 private:
  pid_t pid_ = -1;
  int err_fd_ = -1;
  std::string pending_;
  bool waited_ = false;
};

}  // namespace testing_support
