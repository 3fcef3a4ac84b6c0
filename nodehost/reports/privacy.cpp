#include "nodehost/reports/privacy.h"

#include <algorithm>

#include "nodehost/caller/cp437.h"

namespace nodehost {
namespace {

// The name as names are compared: blanks at either end left out, ASCII
// letters in upper case (DOS compares names so; CP437's accented letters
// keep their case).
std::string comparable(std::string_view cp437) {
  const size_t first = cp437.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  cp437 = cp437.substr(first, cp437.find_last_not_of(' ') - first + 1);
  std::string name(cp437);
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return name;
}

}  // namespace

void Privacy::hide(std::string_view name) {
  std::string cp437 = comparable(utf8_to_nearest_cp437(name));
  if (!cp437.empty()) hidden_.push_back(std::move(cp437));
}

bool Privacy::hides(const calllog::CallRecord& record) const {
  return hides_name(calllog::get_text(record.name));
}

bool Privacy::hides_name(std::string_view cp437) const {
  if (hidden_.empty()) return false;
  const std::string name = comparable(cp437);
  return std::find(hidden_.begin(), hidden_.end(), name) != hidden_.end();
}

calllog::CallRecord Privacy::shown(const calllog::CallRecord& record) const {
  calllog::CallRecord copy = record;
  if (no_locations_) {
    // Empty, as a caller who gave none has it, with nothing of the old text left.
    calllog::blank_text(copy.location);
    calllog::put_text(copy.location, "");
  }
  return copy;
}

}  // namespace nodehost
