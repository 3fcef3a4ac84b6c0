#include "nodehost/session/host_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "nodehost/caller/cp437.h"

namespace nodehost {

bool HostLog::write(Clock when, std::string_view cp437_text, std::string& failure) const {
  const std::string line = format_timestamp(when) + " node " + std::to_string(node_) + "  " +
                           cp437_to_utf8(cp437_text) + "\n";
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT;
  Opened log =
      file_.empty() ? folder_.open(kHostLogFile, kFlags, 0666) : open_regular(file_, kFlags, 0666);
  if (!log.ok()) {
    failure = log.failure();
    return false;
  }
  const ssize_t put = ::write(log.fd(), line.data(), line.size());
  if (put != static_cast<ssize_t>(line.size())) {
    failure = put < 0 ? std::strerror(errno) : "the line went out short";
    return false;
  }
  if (::close(log.release()) != 0) {
    failure = std::strerror(errno);
    return false;
  }
  return true;
}

std::filesystem::path HostLog::file() const {
  return file_.empty() ? folder_.path() / kHostLogFile : file_;
}

}  // namespace nodehost
