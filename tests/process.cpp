/*
 * Starts child processes with posix_spawn, gathers their output through pipes and turns their wait
 * status into an exit code. Both run_process and Running go through spawn: the first drains two
 * pipes until they close, the second pipes standard error alone and keeps unread bytes in pending_
 * between calls. The parent closes its copy of a write end right after the spawn, because a pipe
 * reports its end only once no write end is open. Each time limit becomes one steady_clock
 * deadline, so repeated polls share a single budget.
 */
#include "tests/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace testing_support {
namespace {

// The pointers lead into argv's own strings, so the result is valid only while argv lives
// unchanged.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& arg : argv)
    out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

// A negative descriptor leaves that stream inherited from the test. Standard input is /dev/null,
// so a child that reads it meets end of file instead of waiting.
pid_t spawn(const std::vector<std::string>& argv, int out_fd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  pid_t pid = -1;
  const int error =
      posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, c_argv(argv).data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  return pid;
}

// The loop repeats a waitpid that a signal interrupted. A child ended by a signal, such as our own
// SIGKILL, gives -1.
int exit_code_of(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Clamped at 0, because poll takes a negative timeout as no limit.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Close-on-exec keeps the pipe ends out of the child; the copies dup2 makes on 1 and 2 lack the
// flag and survive.
void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace

Finished run_process(const std::vector<std::string>& argv, std::chrono::milliseconds most) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  int out[2], err[2];
  make_pipe(out);
  make_pipe(err);
  const pid_t pid = spawn(argv, out[1], err[1]);
  close(out[1]);
  close(err[1]);
  Finished result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  // Both pipes are polled together: a child blocked on one full pipe would never finish if we read
  // only the other.
  while (open_count > 0) {
    if (poll(fds, 2, milliseconds_until(deadline)) <= 0) {
      kill(pid, SIGKILL);
      result.err += "(killed: still running after its deadline)";
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll skips a negative descriptor, so a closed pipe stays in the array as -1.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      }
    }
  }
  // Only a passed deadline or failed poll leaves descriptors open here.
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  result.exit_code = exit_code_of(pid);
  return result;
}

Running::Running(const std::vector<std::string>& argv) {
  int err[2];
  make_pipe(err);
  pid_ = spawn(argv, -1, err[1]);
  close(err[1]);
  err_fd_ = err[0];
}

// The kill comes before the wait, which would otherwise last as long as the child does.
Running::~Running() {
  if (!waited_) {
    kill(pid_, SIGKILL);
    wait();
  }
  close(err_fd_);
}

std::string Running::read_err_line(std::chrono::milliseconds most) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  for (;;) {
    // One read may bring several lines: after "a\nb\nc" this call returns "a", the next "b"
    // without reading, and "c" stays pending.
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    pollfd ready{err_fd_, POLLIN, 0};
    // A timeout leaves a partial line in pending_ for the next call.
    if (poll(&ready, 1, milliseconds_until(deadline)) <= 0) return {};
    char buffer[512];
    const ssize_t got = read(err_fd_, buffer, sizeof buffer);
    if (got <= 0) {
      // At the end, an unfinished last line is handed out once; later calls return empty.
      return std::exchange(pending_, {});
    }
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

int Running::wait_within(std::chrono::milliseconds most) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  int status = 0;
  // With WNOHANG, 0 means still running. The poll without descriptors below is a 20 ms sleep
  // between checks.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      waited_ = true;
      return -1;
    }
    poll(nullptr, 0, 20);
  }
  waited_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Running::wait() {
  waited_ = true;
  return exit_code_of(pid_);
}

std::string copy_for_another_user(const std::string& folder,
                                  const std::vector<std::string>& programs) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  // Set explicitly, since the umask may have narrowed the mode at creation.
  fs::permissions(folder, fs::perms(0755));
  for (const std::string& program : programs) {
    const fs::path copy = fs::path(folder) / fs::path(program).filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms(0755));
  }
  // Needs at least one program in the list.
  return (fs::path(folder) / fs::path(programs.front()).filename()).string();
}

std::string read_until_closed(int fd, std::chrono::milliseconds most) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  std::string text;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    // Checked before poll, so a negative timeout never reaches it. Timeout, end and error all
    // return the text gathered so far.
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return text;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return text;
    text.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace testing_support
