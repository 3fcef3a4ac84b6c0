#include "nodehost/caller/terminal_probe.h"

#include <string>

namespace nodehost {

bool caller_shows_utf8(std::ostream& out, DescriptorKeys& keys, std::chrono::milliseconds most) {
  out << "\r\xc3\xa9\x1b[6n" << std::flush;
  const std::optional<std::string> report = keys.take_cursor_report(most);
  out << "\r  \r" << std::flush;
  if (!report) return false;
  const size_t column = report->find(';') + 1;
  return report->substr(column, report->size() - column - 1) == "2";
}

}  // namespace nodehost
