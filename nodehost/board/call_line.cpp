#include "nodehost/board/call_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

#include "nodehost/common/numbers.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

constexpr auto kRequestDeadline = std::chrono::seconds(2);
constexpr auto kAnswerDeadline = std::chrono::seconds(60);
constexpr size_t kMostRequestBytes = 8 * 1024;

std::string node_file(uint16_t node, const char* suffix) {
  return ".nodehost-node" + std::to_string(node) + suffix;
}

int open_folder(const std::filesystem::path& sysdir) {
  const int fd = ::open(sysdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw HostError("--sysdir: " + sysdir.string() + " is not a folder");
  return fd;
}

// The socket's address through the folder's descriptor, so that a folder of
// any path length fits the address's 108 bytes.
sockaddr_un socket_address(int folder, const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
  std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path));
  return address;
}

bool same_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         peer.uid == ::geteuid();
}

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Everything the peer sends until it closes its side, within the deadline.
std::optional<std::string> read_all(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string text;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, milliseconds_until(deadline)) <= 0) return std::nullopt;
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return text;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || text.size() + static_cast<size_t>(got) > kMostRequestBytes) return std::nullopt;
    text.append(buffer, static_cast<size_t>(got));
  }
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
    } else if (key == "minutes" && parse_integer<uint16_t>(value)) {
      request.minutes = parse_integer<uint16_t>(value);
    } else {
      return std::nullopt;
    }
  }
  return request;
}

sigset_t hang_up_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

CallLine::CallLine(const std::filesystem::path& sysdir, uint16_t node)
    : folder_(open_folder(sysdir)), socket_name_(node_file(node, ".sock")) {
  lock_ = ::openat(folder_, node_file(node, ".lock").c_str(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  struct stat st;
  if (lock_ < 0 || ::fstat(lock_, &st) != 0 || !S_ISREG(st.st_mode)) {
    release();
    throw HostError("node " + std::to_string(node) + ": cannot use its lock file in " +
                    sysdir.string());
  }
  if (::fcntl(lock_, F_OFD_SETLK, &whole) != 0) {
    release();
    throw HostError("node " + std::to_string(node) + " already has a call on line");
  }
  ::unlinkat(folder_, socket_name_.c_str(), 0);  // a killed call's, answered by nobody
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = socket_address(folder_, socket_name_);
  const mode_t mask = ::umask(0077);
  const bool listening =
      listener_ >= 0 &&
      ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(listener_, 4) == 0;
  ::umask(mask);
  if (!listening) {
    release();
    throw HostError("node " + std::to_string(node) + ": cannot listen for the hang-up in " +
                    sysdir.string() + ": " + std::strerror(errno));
  }
  const sigset_t signals = hang_up_signals();
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);
  signals_ = ::signalfd(-1, &signals, SFD_CLOEXEC);
}

CallLine::~CallLine() {
  release();
}

void CallLine::release() {
  if (listener_ >= 0) ::unlinkat(folder_, socket_name_.c_str(), 0);
  for (int* fd : {&requester_, &signals_, &listener_, &lock_, &folder_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

HangUpRequest CallLine::wait() {
  for (;;) {
    pollfd ready[2] = {{signals_, POLLIN, 0}, {listener_, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) continue;
    if (ready[0].revents != 0) {
      HangUpRequest by_signal;
      by_signal.by_signal = true;
      return by_signal;
    }
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    const auto text =
        same_user(connection)
            ? read_all(connection, std::chrono::steady_clock::now() + kRequestDeadline)
            : std::nullopt;
    const auto request = text ? parse_request(*text) : std::nullopt;
    if (request) {
      requester_ = connection;
      return *request;
    }
    write_all(connection, "2\nnot a hang-up request\n");
    ::close(connection);
  }
}

void CallLine::answer(const HangUpAnswer& answer) {
  if (requester_ < 0) return;
  write_all(requester_, std::to_string(answer.status) + "\n" + answer.message + "\n");
  ::close(requester_);
  requester_ = -1;
}

HangUpAnswer request_hang_up(const std::filesystem::path& sysdir, uint16_t node,
                             const HangUpRequest& request) {
  const int folder = open_folder(sysdir);
  const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = socket_address(folder, node_file(node, ".sock"));
  const bool connected =
      connection >= 0 &&
      ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      same_user(connection);
  ::close(folder);
  std::string text = "hangup\n";
  if (request.drop_file) text += "drop-file " + request.drop_file->string() + "\n";
  if (request.minutes) text += "minutes " + std::to_string(*request.minutes) + "\n";
  const bool sent =
      connected && write_all(connection, text + "\n") && ::shutdown(connection, SHUT_WR) == 0;
  const auto reply = sent ? read_all(connection, std::chrono::steady_clock::now() + kAnswerDeadline)
                          : std::nullopt;
  if (connection >= 0) ::close(connection);
  if (!connected) throw HostError("node " + std::to_string(node) + " has no call on line");
  const size_t end = reply ? reply->find('\n') : std::string::npos;
  const auto status =
      end == std::string::npos ? std::nullopt : parse_integer<int>(reply->substr(0, end));
  if (!status) {
    throw HostError("node " + std::to_string(node) + ": the call on line gave no answer");
  }
  std::string message = reply->substr(end + 1);
  if (!message.empty() && message.back() == '\n') message.pop_back();
  return HangUpAnswer{*status, message};
}

}  // namespace nodehost
