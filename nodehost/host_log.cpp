/*
 * Appends one UTF-8 line per call to the host's log, with time and node in front, opening and
 * closing the file each time.
 */
#include "nodehost/host_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "nodehost/cp437.h"

namespace nodehost {

std::string format_timestamp(Clock when) {
  // Rounds down, so the time of day is not negative even before 1970; 90061 seconds after the
  // epoch give 1970-01-02 01:01:01.
  const auto day = std::chrono::floor<std::chrono::days>(when);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{when - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld", int{date.year()},
                unsigned{date.month()}, unsigned{date.day()}, long{time.hours().count()},
                long{time.minutes().count()}, long{time.seconds().count()});
  return text;
}

bool HostLog::write(Clock when, std::string_view cp437_text) const {
  const std::string line = format_timestamp(when) + " node " + std::to_string(node_) + "  " +
                           cp437_to_utf8(cp437_text) + "\n";
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  const bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // The close comes first in the condition so that it also runs after a short write.
  return ::close(fd) == 0 && whole;
}

}  // namespace nodehost
