#include "nodehost/commands/help_layout.h"

#include <algorithm>
#include <sstream>

namespace nodehost {
namespace {

// Where a wrapped line goes on: under the meaning of a row of a list, which
// stands behind a gap of two blanks, else under the line's first letter.
size_t hang_of(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  if (first == 0 || first == std::string::npos) return 0;
  const size_t gap = line.find("  ", first);
  const size_t meaning = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
  return meaning == std::string::npos ? first : meaning;
}

// The lines of `text`, each with the lines that go on under it (as a list's
// meanings are written).
std::vector<std::vector<std::string>> rows_of(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t indent = line.find_first_not_of(' ');
    const bool goes_on = !rows.empty() && indent != std::string::npos && indent > 0 &&
                         indent == hang_of(rows.back().front());
    if (goes_on)
      rows.back().push_back(line);
    else
      rows.push_back({line});
  }
  return rows;
}

// One row's text broken at blanks into lines of at most `columns`; a word
// longer than a line stays whole.
std::string wrapped(std::string row, size_t columns) {
  const size_t hang = hang_of(row);
  std::string out;
  while (row.size() > columns) {
    const size_t cut = row.rfind(' ', columns);
    if (cut == std::string::npos || cut <= hang) break;
    const size_t end = row.find_last_not_of(' ', cut);
    const size_t next = row.find_first_not_of(' ', cut);
    out += row.substr(0, end + 1) + "\n";
    row = std::string(hang, ' ') + row.substr(next);
  }
  return out + row;
}

// A row whose lines all fit stays as written; another is wrapped anew.
std::string fitted_row(const std::vector<std::string>& lines, size_t columns) {
  const bool fits = std::all_of(lines.begin(), lines.end(), [columns](const std::string& line) {
    return line.size() <= columns;
  });
  std::string row = lines.front();
  for (size_t i = 1; i < lines.size(); ++i)
    row += (fits ? "\n" : " ") + lines[i].substr(fits ? 0 : lines[i].find_first_not_of(' '));
  return fits ? row : wrapped(row, columns);
}

}  // namespace

std::string fitted(const std::string& text, size_t columns) {
  std::string out;
  for (const std::vector<std::string>& row : rows_of(text))
    out += (out.empty() ? "" : "\n") + fitted_row(row, columns);
  return text.ends_with('\n') ? out + "\n" : out;
}

size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
    }
  }
  return d[a.size()][b.size()];
}

std::optional<std::string> nearest_name(const std::string& typed,
                                        const std::vector<std::string>& names) {
  std::optional<std::string> nearest;
  size_t best = std::max<size_t>(2, typed.size() / 3) + 1;
  for (const std::string& name : names) {
    const size_t distance = edit_distance(typed, name);
    if (distance < best) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

}  // namespace nodehost
