#include "nodehost/reports/sauce.h"

#include <algorithm>
#include <cstring>

namespace nodehost {
namespace {

template <size_t N>
void put_padded(char (&field)[N], std::string_view text, char pad) {
  std::memset(field, pad, N);
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

}  // namespace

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
