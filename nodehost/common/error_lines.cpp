#include "nodehost/common/error_lines.h"

#include <unistd.h>

#include <cerrno>

namespace nodehost {

ErrorLines::ErrorLines(Sink sink) : sink_(std::move(sink)) {}

ErrorLines::~ErrorLines() {
  if (!pending_.empty()) sink_(pending_);
}

ErrorLines::Sink ErrorLines::to_descriptor(int fd) {
  return [fd](std::string_view line) {
    while (::write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
  };
}

std::streamsize ErrorLines::xsputn(const char* text, std::streamsize count) {
  pending_.append(text, static_cast<size_t>(count));
  send_whole_lines();
  return count;
}

// A line leaves the buffer before the sink has it, so that a sink that
// writes to this stream again finds the buffer whole.
void ErrorLines::send_whole_lines() {
  for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
    const std::string line = pending_.substr(0, end + 1);
    pending_.erase(0, end + 1);
    sink_(line);
  }
}

}  // namespace nodehost
