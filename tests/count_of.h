// How often a text holds a part, overlapping finds counted.
#pragma once

#include <string_view>

namespace testing_support {

inline int count_of(std::string_view text, std::string_view part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace testing_support
