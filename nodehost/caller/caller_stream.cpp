#include "nodehost/caller/caller_stream.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace nodehost {
namespace {

bool is_socket(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

DescriptorOutBuf::DescriptorOutBuf(int fd, std::chrono::milliseconds send_deadline)
    : fd_(fd), socket_(is_socket(fd)), send_deadline_(send_deadline) {}

DescriptorOutBuf::~DescriptorOutBuf() {
  send_kept();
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

// A socket is never blocked on; a pipe or a terminal is written only when
// poll() says it takes some, at most PIPE_BUF bytes at a time, so that a
// blocking one blocks no longer than the deadline either.
long DescriptorOutBuf::write_some(std::string_view bytes) {
  if (socket_) return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (!wait_until_writable()) return 0;
  return ::write(fd_, bytes.data(), std::min<size_t>(bytes.size(), PIPE_BUF));
}

bool DescriptorOutBuf::wait_until_writable() {
  const auto deadline = std::chrono::steady_clock::now() + send_deadline_;
  for (;;) {
    int wait_ms = -1;
    if (send_deadline_.count() > 0) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    pollfd ready{fd_, POLLOUT, 0};
    const int polled = poll(&ready, 1, wait_ms);
    if (polled < 0 && errno == EINTR) continue;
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
