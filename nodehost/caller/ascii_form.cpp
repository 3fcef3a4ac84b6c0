/*
 * Turns one CP437 byte into ASCII text by table lookup: the upper half comes from a fixed table,
 * the lower half from one-character strings built on the first call. The views returned point into
 * static storage, so callers may keep them.
 */
#include "nodehost/caller/ascii_form.h"

#include <array>
#include <string>

namespace nodehost {
namespace {

// 0x80 to 0xFF, sixteen to a row.
constexpr std::array<std::string_view, 128> kAsciiOfHigh = {
    "C", "u",  "e",  "a",  "a", "a", "a", "c", "e", "e", "e", "i",   "i",   "i", "A",  "A",
    "E", "ae", "AE", "o",  "o", "o", "u", "u", "y", "O", "U", "c",   "L",   "Y", "Pt", "f",
    "a", "i",  "o",  "u",  "n", "N", "a", "o", "?", "-", "-", "1/2", "1/4", "!", "<<", ">>",
    "#", "#",  "#",  "|",  "+", "+", "+", "+", "+", "+", "|", "+",   "+",   "+", "+",  "+",
    "+", "+",  "+",  "+",  "-", "+", "+", "+", "+", "+", "+", "+",   "+",   "=", "+",  "+",
    "+", "+",  "+",  "+",  "+", "+", "+", "+", "+", "+", "+", "#",   "#",   "#", "#",  "#",
    "a", "ss", "G",  "p",  "S", "s", "u", "t", "F", "T", "O", "d",   "oo",  "f", "e",  "n",
    "=", "+-", ">=", "<=", "(", ")", "/", "~", "o", ".", ".", "v",   "n",   "2", "#",  " ",
};

}  // namespace

std::string_view ascii_of_cp437(unsigned char byte) {
  static const std::array<std::string, 128> kLow = [] {
    std::array<std::string, 128> low;
    for (size_t c = 0; c < low.size(); ++c)
      low[c] = std::string(1, static_cast<char>(c));
    return low;
  }();
  // Byte 0xE1 uses index 0x61 and gives "ss". A result can hold up to three characters, as "1/2"
  // does, so text may grow wider.
  return byte < 0x80 ? std::string_view(kLow[byte]) : kAsciiOfHigh[byte - 0x80u];
}

}  // namespace nodehost
