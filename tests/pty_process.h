// A program run on a pseudo-terminal, as a caller on a live terminal runs it:
// the test reads the screen's bytes and types keys.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

class PtyProcess {
 public:
  PtyProcess(const std::vector<std::string>& argv, int rows, int columns);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Reads until `text` has appeared in all output so far (from byte `from`
  // on), the terminal closed (the program ended) or the time is up; true
  // when it appeared.
  bool wait_for(const std::string& text, std::chrono::milliseconds most = std::chrono::seconds(10),
                size_t from = 0);
  // The window made `rows` by `columns`, as a terminal's user resizes it
  // (the program gets SIGWINCH).
  void resize(int rows, int columns);
  void type(const std::string& keys);
  // Sends a signal to the terminal's foreground process group.
  void signal_group(int signal_number);
  // Reads to the end; the exit code, or -1. A program still running after
  // `most` is killed, so a fault ends as a failure, never as a hung test.
  int wait(std::chrono::milliseconds most = std::chrono::seconds(30));
  const std::string& output() const { return output_; }
  // The terminal's settings as the program on it has them now.
  termios modes() const;

 private:
  bool read_some(int timeout_ms);
  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  bool waited_ = false;
  bool closed_ = false;
};

}  // namespace testing_support
