#include "nodehost/session/host_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "nodehost/caller/cp437.h"

namespace nodehost {

bool HostLog::write(Clock when, std::string_view cp437_text) const {
  const std::string line = format_timestamp(when) + " node " + std::to_string(node_) + "  " +
                           cp437_to_utf8(cp437_text) + "\n";
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  const bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  return ::close(fd) == 0 && whole;
}

}  // namespace nodehost
