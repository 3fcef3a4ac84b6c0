#include "nodehost/board/call_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

#include "nodehost/common/numbers.h"
#include "nodehost/common/retry.h"
#include "nodehost/dos/true_end.h"
#include "nodehost/session/call.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long an asker has for each of its lines, and how long `hangup` waits
// for the call's "ready" (or for its socket, made again when removed).
constexpr auto kAskerDeadline = std::chrono::seconds(2);
constexpr auto kReadyDeadline = std::chrono::seconds(5);
constexpr auto kSocketCheck = std::chrono::seconds(1);
constexpr size_t kMostRequestBytes = size_t{8} * 1024;
constexpr int kMostAskers = 64;
constexpr int kStatusNotKnown = 3;
// A wait on line that fails this many times in a row, this far apart, ends the call.
constexpr int kMostWaitFailures = 100;
constexpr auto kWaitFailurePause = std::chrono::milliseconds(10);

HangUpRequest trouble(const char* what, int error) {
  HangUpRequest request;
  request.by_signal = true;
  request.trouble = std::string(what) + ": " + std::strerror(error);
  return request;
}

std::string node_file(uint16_t node, const char* suffix) {
  return ".nodehost-node" + std::to_string(node) + suffix;
}

std::string node_text(uint16_t node) {
  return "node " + std::to_string(node);
}

std::string other_users_call(uint16_t node) {
  return "the call on " + node_text(node) + " belongs to another user";
}

int open_folder(const std::filesystem::path& sysdir) {
  const int fd = ::open(sysdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const bool unknown = errno != ENOENT && errno != ENOTDIR;
    throw HostError("--sysdir: " + sysdir.string() +
                    (unknown ? ": " + error_text(errno) : " is not a folder"));
  }
  return fd;
}

// Binds or connects `fd` to the socket `name` in the folder, by a name
// relative to the folder made the working folder for that one call, so that
// a folder of any path length fits the address's 108 bytes.
bool at_socket_name(int folder, const std::string& name, int fd,
                    int (*act)(int, const sockaddr*, socklen_t)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int here = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) return false;
  bool done = false;
  if (::fchdir(folder) == 0) {
    done = act(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    if (::fchdir(here) != 0) done = false;
    errno = error;
  }
  ::close(here);
  return done;
}

std::optional<uid_t> peer_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  return peer.uid;
}

// Whether the peer is this user; throws HostError when that cannot be asked.
bool same_user(int connection, uint16_t node) {
  const std::optional<uid_t> peer = peer_user(connection);
  if (!peer) {
    throw HostError("node " + std::to_string(node) +
                    ": cannot tell whose the call's socket is: " + std::strerror(errno));
  }
  return *peer == ::geteuid();
}

int milliseconds_until(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

bool write_all(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t wrote = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    sent += static_cast<size_t>(wrote);
  }
  return true;
}

std::optional<HangUpRequest> parse_request(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != "hangup") return std::nullopt;
  HangUpRequest request;
  while (std::getline(lines, line) && !line.empty()) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "drop-file" && !value.empty()) {
      request.drop_file = value;
    } else if (const auto minutes = parse_integer<uint16_t>(value);
               key == "minutes" && minutes && *minutes <= kMostMinutesOnLine) {
      request.minutes = minutes;
    } else {
      return std::nullopt;
    }
  }
  return request;
}

// Every signal whose default ends the process: each hangs the call up, once.
// A fault (SEGV, BUS, ILL, FPE, TRAP) the call itself raises is delivered
// whatever is held, and ends it; the same signal sent by another process is
// a hang-up like any other.
sigset_t hang_up_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS}) {
    sigaddset(&signals, s);
  }
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
    sigaddset(&signals, s);
  return signals;
}

// A SIGPIPE the call's own write raised (a caller's stream closed) is no
// hang-up; one sent by another process is.
bool hangs_up(const signalfd_siginfo& got) {
  return !(got.ssi_signo == SIGPIPE && got.ssi_code == SI_USER &&
           got.ssi_pid == static_cast<uint32_t>(::getpid()));
}

bool is_free(int lock) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return ::fcntl(lock, F_OFD_GETLK, &whole) == 0 && whole.l_type == F_UNLCK;
}

// Whether a live call holds the node's lock, found without taking it.
bool lock_held(int folder, uint16_t node) {
  const int lock = ::openat(folder, node_file(node, ".lock").c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (lock < 0) return false;
  const bool held = !is_free(lock);
  ::close(lock);
  return held;
}

std::optional<uid_t> owner_of(int folder, const std::string& name) {
  struct stat st;
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st.st_uid;
}

// The call's socket connected, within the deadline while the node's lock says
// the call lives (it makes a removed socket again); -1 when it has none.
int connect_to_call(int folder, uint16_t node, SteadyClock::time_point deadline) {
  const std::string name = node_file(node, ".sock");
  for (;;) {
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) throw HostError(node_text(node) + ": " + std::strerror(errno));
    if (at_socket_name(folder, name, connection, ::connect)) return connection;
    const int error = errno;
    ::close(connection);
    const auto owner = owner_of(folder, name);
    if (error == EACCES && owner && *owner != ::geteuid()) {
      throw HostError(other_users_call(node));
    }
    if (error == ECONNREFUSED || error == ENOTSOCK) {
      struct stat st;
      if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISSOCK(st.st_mode)) {
        throw HostError(node_text(node) + ": " + name + " is not the call's socket but " +
                        (S_ISDIR(st.st_mode) ? "a folder" : "another file") +
                        "; move it aside and the call makes its socket again");
      }
    }
    if (!lock_held(folder, node)) return -1;
    if (SteadyClock::now() >= deadline) {
      throw HostError("the call on " + node_text(node) + " does not answer");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The next line from the call, within the deadline; none, with why not in
// `why`, when the call closed, failed or let the deadline pass. A try that
// only says "not now" (EINTR, EAGAIN) is made again, a bounded number of times.
std::optional<std::string> read_line(int fd, std::string& pending, SteadyClock::time_point deadline,
                                     std::string& why) {
  for (int retries = 0; retries < kMostRetries;) {
    const size_t end = pending.find('\n');
    if (end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return line;
    }
    pollfd ready{fd, POLLIN, 0};
    const int waited = ::poll(&ready, 1, milliseconds_until(deadline));
    if (waited < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOMEM)) {
      ++retries;
      continue;
    }
    if (waited <= 0) {
      why = waited == 0 ? "" : std::strerror(errno);
      return std::nullopt;
    }
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      ++retries;
      continue;
    }
    if (got <= 0 || pending.size() + static_cast<size_t>(got) > kMostRequestBytes) {
      why = got < 0 ? std::strerror(errno) : got == 0 ? "it closed" : "too long an answer";
      return std::nullopt;
    }
    pending.append(buffer, static_cast<size_t>(got));
  }
  why = "its socket keeps failing";
  return std::nullopt;
}

// The message lines after the status until the call closes, or the deadline.
HangUpAnswer read_answer(int fd, std::string& pending, int status,
                         SteadyClock::time_point deadline) {
  HangUpAnswer answer{status, ""};
  std::string why;
  while (const auto line = read_line(fd, pending, deadline, why)) {
    answer.message += (answer.message.empty() ? "" : "\n") + *line;
  }
  return answer;
}

// A hang-up the call took and never said the end of: it may have written
// the record, or not.
HangUpAnswer not_known(uint16_t node, const std::string& why) {
  return {kStatusNotKnown, "the call on " + node_text(node) +
                               " took the hang-up and gave no answer (" + why +
                               "): its record may be in the caller log or not"};
}

std::string request_text(const HangUpRequest& request) {
  std::string text = "hangup\n";
  if (request.drop_file) text += "drop-file " + request.drop_file->string() + "\n";
  if (request.minutes) text += "minutes " + std::to_string(*request.minutes) + "\n";
  return text + "\n";
}

// The talk of a connected asker; throws HostError when the call does not
// take the request in time (it did nothing then).
HangUpAnswer talk_to_call(int connection, uint16_t node, const HangUpRequest& request,
                          std::chrono::seconds answer_wait) {
  if (!same_user(connection, node)) throw HostError(other_users_call(node));
  const auto deadline = SteadyClock::now() + kReadyDeadline;
  std::string pending;
  std::string why;
  // A write fails when the call has ended meanwhile; it has said so, and its
  // answer is read all the same.
  write_all(connection, request_text(request));
  const auto first = read_line(connection, pending, deadline, why);
  if (!first) {
    throw HostError("the call on " + node_text(node) + " does not answer" +
                    (why.empty() ? "" : ": " + why));
  }
  if (*first != "ready") {
    const auto status = parse_integer<int>(*first);
    if (!status) throw HostError("the call on " + node_text(node) + " gave no answer");
    return read_answer(connection, pending, *status, deadline);
  }
  // A "go" that did not go out is no hang-up: the call had ended meanwhile
  // (its answer, sent before it closed, is read all the same), or it drops
  // the asker without one.
  if (!write_all(connection, "go\n")) {
    const int error = errno;
    const auto said = read_line(connection, pending, deadline, why);
    const auto status = said ? parse_integer<int>(*said) : std::nullopt;
    if (status) return read_answer(connection, pending, *status, deadline);
    throw HostError("the call on " + node_text(node) + " does not answer: " + std::strerror(error));
  }
  const auto answer_deadline = SteadyClock::now() + answer_wait;
  const auto status_line = read_line(connection, pending, answer_deadline, why);
  const auto status = status_line ? parse_integer<int>(*status_line) : std::nullopt;
  if (!status) {
    return not_known(node, status_line   ? "an answer not understood"
                           : why.empty() ? "none in " + std::to_string(answer_wait.count()) + " s"
                                         : why);
  }
  return read_answer(connection, pending, *status, answer_deadline);
}

}  // namespace

CallLine::CallLine(const std::filesystem::path& sysdir, uint16_t node)
    : node_(node), folder_(open_folder(sysdir)), socket_name_(node_file(node, ".sock")) {
  lock_ = ::openat(folder_, node_file(node, ".lock").c_str(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  struct stat st;
  if (lock_ < 0 || ::fstat(lock_, &st) != 0 || !S_ISREG(st.st_mode)) {
    release();
    throw HostError(node_text(node) + ": cannot use its lock file in " + sysdir.string());
  }
  if (::fcntl(lock_, F_OFD_SETLK, &whole) != 0) {
    release();
    throw HostError(node_text(node) + " already has a call on line");
  }
  if (!listen()) {
    const int error = errno;
    release();
    throw HostError(node_text(node) + ": cannot listen for the hang-up in " + sysdir.string() +
                    ": " + std::strerror(error));
  }
  hold_signals();
}

// The signals are read from a descriptor once held: when either cannot be
// had, none stay held and the call does not go on line.
void CallLine::hold_signals() {
  const sigset_t signals = hang_up_signals();
  signals_ = ::signalfd(-1, &signals, SFD_CLOEXEC);
  if (signals_ < 0 || ::sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
    const int error = errno;
    release();
    throw HostError(node_text(node_) +
                    ": cannot hold the hang-up signals: " + std::strerror(error));
  }
}

CallLine::~CallLine() {
  release();
}

// A socket left by a killed call is answered by nobody: the call that holds
// the lock replaces it.
bool CallLine::listen() {
  if (listener_ >= 0) ::close(listener_);
  ::unlinkat(folder_, socket_name_.c_str(), 0);
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const mode_t mask = ::umask(0077);
  const bool listening =
      listener_ >= 0 && at_socket_name(folder_, socket_name_, listener_, ::bind) &&
      ::listen(listener_, kMostAskers) == 0 &&
      ::fstatat(folder_, socket_name_.c_str(), &bound_, AT_SYMLINK_NOFOLLOW) == 0;
  ::umask(mask);
  return listening;
}

void CallLine::answer_the_rest() {
  const int status = hung_up_as_.value_or(hanging_up_ ? kStatusNotKnown : 1);
  const std::string answer =
      std::to_string(status) + "\nthe call on " + node_text(node_) + " has hung up already\n";
  if (listener_ >= 0) {
    for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
      askers_.push_back({fd, "", SteadyClock::now(), std::nullopt});
  }
  for (Asker& asker : askers_)
    drop_asker(asker, answer);
  askers_.clear();
}

// The socket goes first, so no new asker is left unanswered.
void CallLine::release() {
  if (listener_ >= 0) {
    struct stat st;
    const bool ours = ::fstatat(folder_, socket_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      st.st_ino == bound_.st_ino && st.st_dev == bound_.st_dev;
    if (ours) ::unlinkat(folder_, socket_name_.c_str(), 0);
  }
  answer_the_rest();
  for (int* fd : {&requester_, &signals_, &listener_, &lock_, &folder_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// A tmp cleaner or a sysop may remove the socket file: the call listens on a
// new one, so that `hangup` finds it.
void CallLine::listen_again_when_gone() {
  struct stat st;
  const bool there = ::fstatat(folder_, socket_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                     st.st_ino == bound_.st_ino && st.st_dev == bound_.st_dev;
  if (!there) listen();
}

void CallLine::take_connection() {
  const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (connection < 0) return;
  if (peer_user(connection) != ::geteuid()) {
    write_all(connection, "2\n" + other_users_call(node_) + "\n");
    ::close(connection);
    return;
  }
  if (askers_.size() >= kMostAskers) {
    ::close(connection);
    return;
  }
  askers_.push_back({connection, "", SteadyClock::now() + kAskerDeadline, std::nullopt});
}

// What the asker sent and was not heard is read first: a socket closed on
// unread bytes resets the connection, which may lose the answer.
void CallLine::drop_asker(Asker& asker, const std::string& answer) {
  if (!answer.empty()) write_all(asker.fd, answer);
  char unheard[1024];
  while (::read(asker.fd, unheard, sizeof unheard) > 0) {
  }
  ::close(asker.fd);
  asker.fd = -1;
}

bool CallLine::hear(Asker& asker) {
  char buffer[1024];
  const ssize_t got = ::read(asker.fd, buffer, sizeof buffer);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  if (got <= 0 || asker.text.size() + static_cast<size_t>(got) > kMostRequestBytes) {
    drop_asker(asker, "");
    return false;
  }
  asker.text.append(buffer, static_cast<size_t>(got));
  if (!asker.request) {
    const size_t end = asker.text.find("\n\n");
    if (end == std::string::npos) return false;
    asker.request = parse_request(asker.text.substr(0, end + 1));
    if (!asker.request) {
      drop_asker(asker, "2\nnot a hang-up request\n");
      return false;
    }
    asker.text.erase(0, end + 2);
    asker.deadline = SteadyClock::now() + kAskerDeadline;
    if (!write_all(asker.fd, "ready\n")) drop_asker(asker, "");
    return false;
  }
  return asker.text == "go\n";
}

HangUpRequest CallLine::wait() {
  HangUpRequest request = wait_for_hang_up();
  hanging_up_ = true;
  return request;
}

HangUpRequest CallLine::wait_for_hang_up() {
  for (int failures = 0;;) {
    std::vector<pollfd> ready = {{signals_, POLLIN, 0}, {listener_, POLLIN, 0}};
    auto wake = SteadyClock::now() + kSocketCheck;
    for (const Asker& asker : askers_) {
      ready.push_back({asker.fd, POLLIN, 0});
      wake = std::min(wake, asker.deadline);
    }
    if (::poll(ready.data(), ready.size(), milliseconds_until(wake)) < 0) {
      if (errno == EINTR) continue;
      // A wait that keeps failing can never hear the hang-up: the call hangs up now.
      if (++failures == kMostWaitFailures) return trouble("cannot wait on line", errno);
      std::this_thread::sleep_for(kWaitFailurePause);
      continue;
    }
    failures = 0;
    signalfd_siginfo got{};
    if (ready[0].revents != 0 && ::read(signals_, &got, sizeof got) == sizeof got &&
        hangs_up(got)) {
      HangUpRequest by_signal;
      by_signal.by_signal = true;
      return by_signal;
    }
    const auto now = SteadyClock::now();
    for (size_t i = 0; i + 2 < ready.size(); ++i) {
      Asker& asker = askers_[i];
      if (ready[i + 2].revents != 0 && hear(asker)) {
        requester_ = asker.fd;
        HangUpRequest request = *asker.request;
        asker.fd = -1;
        std::erase_if(askers_, [](const Asker& a) { return a.fd < 0; });
        return request;
      }
      if (asker.fd >= 0 && now >= asker.deadline) drop_asker(asker, "");
    }
    std::erase_if(askers_, [](const Asker& a) { return a.fd < 0; });
    if (ready[1].revents != 0) take_connection();
    listen_again_when_gone();
  }
}

void CallLine::answer(const HangUpAnswer& answer) {
  hung_up_as_ = answer.status;
  if (requester_ < 0) return;
  write_all(requester_, std::to_string(answer.status) + "\n" + answer.message + "\n");
  ::close(requester_);
  requester_ = -1;
}

HangUpAnswer request_hang_up(const std::filesystem::path& sysdir, uint16_t node,
                             const HangUpRequest& request, std::chrono::seconds answer_wait) {
  const int folder = open_folder(sysdir);
  int connection = -1;
  try {
    connection = connect_to_call(folder, node, SteadyClock::now() + kReadyDeadline);
  } catch (...) {
    ::close(folder);
    throw;
  }
  ::close(folder);
  if (connection < 0) throw HostError(node_text(node) + " has no call on line");
  try {
    HangUpAnswer answer = talk_to_call(connection, node, request, answer_wait);
    ::close(connection);
    return answer;
  } catch (...) {
    ::close(connection);
    throw;
  }
}

}  // namespace nodehost
