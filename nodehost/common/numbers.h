// Whole numbers from the command line: decimal, or hexadecimal after "0x",
// with a sign where the type has one, and within the type's range.
#pragma once

#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace nodehost {

// A magnitude read without its sign, kept where the type holds it.
template <typename T>
std::optional<T> within_range(unsigned long long magnitude) {
  if (magnitude > static_cast<unsigned long long>(std::numeric_limits<T>::max())) {
    return std::nullopt;
  }
  return static_cast<T>(magnitude);
}

// The negative of a magnitude, down to the type's least ("-0" is 0 for every type).
template <typename T>
std::optional<T> negated(unsigned long long magnitude) {
  if (magnitude == 0) return T{0};
  if constexpr (std::is_signed_v<T>) {
    const unsigned long long below_zero = magnitude - 1;
    if (below_zero <= static_cast<unsigned long long>(std::numeric_limits<T>::max())) {
      return static_cast<T>(-static_cast<long long>(below_zero) - 1);
    }
  }
  return std::nullopt;
}

template <typename T>
std::optional<T> parse_integer(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty() || digits.front() == '-' || digits.front() == '+') {
    return std::nullopt;
  }
  unsigned long long magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return negative ? negated<T>(magnitude) : within_range<T>(magnitude);
}

// "a whole number from 0 to 65535"
template <typename T>
std::string integer_range_text() {
  return "a whole number from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
         std::to_string(std::numeric_limits<T>::max());
}

}  // namespace nodehost
