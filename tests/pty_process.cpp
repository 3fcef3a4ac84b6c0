#include "tests/pty_process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testing_support {

PtyProcess::PtyProcess(const std::vector<std::string>& argv, int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // The pty is read as a colour terminal reads its bytes, so the program
    // is told it runs on one, whatever the test's own environment says (a
    // fresh system's shell has no TERM); a test that wants another says so
    // through /usr/bin/env.
    setenv("TERM", "xterm-256color", 1);
    std::vector<char*> args;
    for (const std::string& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
}

PtyProcess::~PtyProcess() {
  if (!waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(master_);
}

bool PtyProcess::read_some(int timeout_ms) {
  pollfd ready{master_, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) {
    closed_ = true;
    return false;
  }
  output_.append(buffer, static_cast<size_t>(got));
  return true;
}

bool PtyProcess::wait_for(const std::string& text, std::chrono::milliseconds most, size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  while (output_.find(text, from) == std::string::npos && !closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    read_some(static_cast<int>(left.count()));
  }
  return output_.find(text, from) != std::string::npos;
}

void PtyProcess::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (ioctl(master_, TIOCSWINSZ, &size) != 0)
    throw std::runtime_error("cannot resize the terminal");
}

void PtyProcess::type(const std::string& keys) {
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("cannot type on the terminal");
  }
}

termios PtyProcess::modes() const {
  termios modes{};
  tcgetattr(master_, &modes);  // on Linux, the master answers with the terminal's side
  return modes;
}

void PtyProcess::signal_group(int signal_number) {
  const pid_t group = tcgetpgrp(master_);
  kill(group > 0 ? -group : pid_, signal_number);
}

int PtyProcess::wait(std::chrono::milliseconds most) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid_, SIGKILL);
      break;
    }
    if (!read_some(static_cast<int>(left.count()))) break;
  }
  // A read that waited out the deadline leaves a process that printed nothing more.
  if (std::chrono::steady_clock::now() >= deadline) kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  waited_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
