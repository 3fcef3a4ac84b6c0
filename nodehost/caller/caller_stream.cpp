#include "nodehost/caller/caller_stream.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace nodehost {
namespace {

bool is_socket(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A description of its own, non-blocking, for the pipe or terminal on `fd`;
// -1 for anything else, or where it cannot be opened.
int non_blocking_reopened(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

DescriptorOutBuf::DescriptorOutBuf(int fd, std::chrono::milliseconds send_deadline)
    : fd_(fd), socket_(is_socket(fd)), send_deadline_(send_deadline) {
  if (socket_) return;
  own_fd_ = non_blocking_reopened(fd);
  if (own_fd_ >= 0) fd_ = own_fd_;
}

DescriptorOutBuf::~DescriptorOutBuf() {
  send_kept();
  if (own_fd_ >= 0) ::close(own_fd_);
}

void DescriptorOutBuf::hang_up() {
  gone_ = true;
  kept_.clear();
}

// What a gone caller is sent is dropped, never a failure of the stream: the
// caller's keys say the line is gone (terminal.h).
std::streamsize DescriptorOutBuf::xsputn(const char* text, std::streamsize count) {
  if (gone_) return count;
  kept_.append(text, static_cast<size_t>(count));
  if (kept_.size() >= kSendAt) send_kept();
  return count;
}

int DescriptorOutBuf::sync() {
  send_kept();
  return 0;
}

void DescriptorOutBuf::send_kept() {
  if (!gone_ && !send_whole(kept_)) gone_ = true;
  kept_.clear();
}

bool DescriptorOutBuf::send_whole(std::string_view bytes) {
  while (!bytes.empty()) {
    const long wrote = write_some(bytes);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_until_writable()) return false;
      continue;
    }
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

// A socket and a reopened pipe or terminal are never blocked on. Another
// descriptor (one that could not be opened anew) is written only when poll()
// says it takes some, at most PIPE_BUF bytes at a time.
long DescriptorOutBuf::write_some(std::string_view bytes) {
  if (socket_) return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (own_fd_ < 0 && !wait_until_writable()) return 0;
  return ::write(fd_, bytes.data(), std::min<size_t>(bytes.size(), PIPE_BUF));
}

bool DescriptorOutBuf::wait_until_writable() {
  const SteadyTime deadline = std::min(
      deadline_unless_zero(std::chrono::steady_clock::now(), send_deadline_), end_of_call_);
  for (;;) {
    const int wait_ms = poll_milliseconds_until(deadline, std::chrono::steady_clock::now());
    pollfd ready{fd_, POLLOUT, 0};
    const int polled = poll(&ready, 1, wait_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0 && std::chrono::steady_clock::now() < deadline) continue;  // a capped wait
    return polled > 0 && (ready.revents & (POLLERR | POLLNVAL)) == 0;
  }
}

std::streamsize CrlfOutBuf::xsputn(const char* text, std::streamsize count) {
  std::string crlf;
  crlf.reserve(static_cast<size_t>(count) + 64);
  for (const char byte : std::string_view(text, static_cast<size_t>(count))) {
    if (byte == '\n' && last_ != '\r') crlf += '\r';
    crlf += byte;
    last_ = byte;
  }
  next_.write(crlf.data(), static_cast<std::streamsize>(crlf.size()));
  return next_ ? count : 0;
}

int CrlfOutBuf::sync() {
  next_.flush();
  return next_ ? 0 : -1;
}

}  // namespace nodehost
