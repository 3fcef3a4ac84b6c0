/*
 * Turns ANSI text into a bulletin for an 80-column screen and closes it with a SAUCE record.
 * ansi_bulletin copies the lines, drops the line ends that the wrap replaces and counts the rows
 * drawn. It then gives sauce_trailer the size of the copied bytes, which can be smaller than the
 * input.
 */
#include "nodehost/reports/sauce.h"

#include <algorithm>
#include <cstring>

namespace nodehost {
namespace {

// Longer text is cut at N bytes and gets no terminator.
template <size_t N>
void put_padded(char (&field)[N], std::string_view text, char pad) {
  std::memset(field, pad, N);
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

constexpr size_t kScreenColumns = 80;

// The columns of one line of the ansi form: every byte but the escape
// sequences (ESC, [, parameters, a final byte from @ to ~).
size_t columns_of(std::string_view line) {
  size_t columns = 0;
  for (size_t at = 0; at < line.size(); ++at) {
    if (line[at] != '\x1b') {
      ++columns;
      continue;
    }
    // Steps past ESC and [ to the parameters. In ESC[0;1;34m the scan stops on the m, which the
    // outer loop's own step then passes.
    at += 2;
    while (at < line.size() && (line[at] < '@' || line[at] > '~'))
      ++at;
  }
  return columns;
}

// The screen lines a line of `columns` takes.
size_t drawn_lines(size_t columns) {
  // Rounds up: 80 columns take 1 line, 81 take 2, and an empty line still takes 1.
  return std::max<size_t>(1, (columns + kScreenColumns - 1) / kScreenColumns);
}

}  // namespace

std::string ansi_bulletin(std::string_view ansi, std::string_view date, std::string_view title) {
  std::string bytes;
  size_t lines = 0;
  for (size_t start = 0; start < ansi.size();) {
    const size_t end = std::min(ansi.find("\r\n", start), ansi.size());
    const std::string_view line = ansi.substr(start, end - start);
    const size_t columns = columns_of(line);
    const bool ended = end < ansi.size();
    const bool wraps = columns > 0 && columns % kScreenColumns == 0;
    bytes += line;
    if (ended && !wraps) bytes += "\r\n";
    // A last piece without a CRLF counts only if it fills a column, so a closing colour reset adds
    // no line.
    if (ended || columns > 0) lines += drawn_lines(columns);
    start = end + 2;
  }
  // Held at 65535, the most the record's 16-bit field can take.
  const auto counted = static_cast<uint16_t>(std::min<size_t>(lines, UINT16_MAX));
  return bytes + sauce_trailer(bytes.size(), counted, date, title);
}

std::string sauce_trailer(size_t file_size, uint16_t lines, std::string_view date,
                          std::string_view title) {
  SauceRecord r{};
  std::memcpy(r.id, "SAUCE", 5);
  std::memcpy(r.version, "00", 2);
  put_padded(r.title, title, ' ');
  put_padded(r.author, "nodehost", ' ');
  put_padded(r.group, "", ' ');
  put_padded(r.date, date, ' ');
  r.file_size.set(static_cast<uint32_t>(file_size));
  r.data_type = 1;
  r.file_type = 1;
  r.columns.set(80);
  r.lines.set(lines);
  put_padded(r.font, "IBM VGA", '\0');
  std::string trailer(1, '\x1a');
  trailer.append(reinterpret_cast<const char*>(&r), sizeof r);
  return trailer;
}

}  // namespace nodehost
