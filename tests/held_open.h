// Another node holding a file open: a child process that opens the file
// through the host's file layer with a DOS open mode, optionally writes some
// bytes at its end (an append under way), and keeps it open until the test
// lets it go (or kills it, as a crash would).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "nodehost/dos/dos_files.h"

namespace testing_support {

class HeldOpen {
 public:
  HeldOpen(const std::filesystem::path& folder, const std::string& dos_path, uint16_t mode,
           const std::string& append = "") {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      nodehost::DosMount mount("C:\\BBS\\", folder);
      nodehost::DosFiles files(mount, std::chrono::milliseconds(0));
      const int16_t handle = files.open(dos_path.c_str(), mode);
      if (handle >= 0 && !append.empty()) {
        files.seek(handle, 0, 2);
        files.write(handle, append.data(), static_cast<uint16_t>(append.size()));
      }
      const char opened = handle >= 0 ? 'y' : 'n';
      if (write(ready[1], &opened, 1) != 1) _exit(1);
      char byte;
      while (read(release[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_fd_ = release[1];
    char opened = 'n';
    if (read(ready[0], &opened, 1) != 1) opened = 'n';
    close(ready[0]);
    opened_ = opened == 'y';
  }
  ~HeldOpen() { let_go(); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  bool opened() const { return opened_; }
  // The holder closes the file and ends.
  void let_go() { end(false); }
  // The holder dies without closing anything.
  void crash() { end(true); }

 private:
  void end(bool kill_it) {
    if (pid_ <= 0) return;
    if (kill_it) kill(pid_, SIGKILL);
    close(release_fd_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool opened_ = false;
};

}  // namespace testing_support
