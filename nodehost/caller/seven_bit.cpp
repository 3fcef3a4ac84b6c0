#include "nodehost/caller/seven_bit.h"

#include <array>

namespace nodehost {
namespace {

// The bytes 0x80 to 0xFF.
constexpr std::array<std::string_view, 128> kUpperHalf = {
    "C", "u",  "e",  "a",   "a",   "a", "a",   "c",   // 80
    "e", "e",  "e",  "i",   "i",   "i", "A",   "A",   // 88
    "E", "ae", "AE", "o",   "o",   "o", "u",   "u",   // 90
    "y", "O",  "U",  "c",   "L",   "Y", "Pts", "f",   // 98
    "a", "i",  "o",  "u",   "n",   "N", "a",   "o",   // A0
    "?", "-",  "-",  "1/2", "1/4", "!", "<<",  ">>",  // A8
    "#", "#",  "#",  "|",   "+",   "+", "+",   "+",   // B0
    "+", "+",  "|",  "+",   "+",   "+", "+",   "+",   // B8
    "+", "+",  "+",  "+",   "-",   "+", "+",   "+",   // C0
    "+", "+",  "+",  "+",   "+",   "=", "+",   "+",   // C8
    "+", "+",  "+",  "+",   "+",   "+", "+",   "+",   // D0
    "+", "+",  "+",  "#",   "#",   "#", "#",   "#",   // D8
    "a", "ss", "G",  "p",   "S",   "s", "u",   "t",   // E0
    "F", "T",  "O",  "d",   "oo",  "f", "e",   "n",   // E8
    "=", "+-", ">=", "<=",  "|",   "|", "/",   "~",   // F0
    "o", ".",  ".",  "v",   "n",   "2", "#",   " ",   // F8
};

constexpr std::array<char, 95> kPrintable = [] {
  std::array<char, 95> printable{};
  for (size_t i = 0; i < printable.size(); ++i)
    printable[i] = static_cast<char>(0x20 + i);
  return printable;
}();

}  // namespace

std::string_view cp437_seven_bit(unsigned char byte) {
  if (byte >= 0x80) return kUpperHalf[byte - 0x80u];
  if (byte < 0x20 || byte == 0x7F) return "?";
  return std::string_view(&kPrintable[byte - 0x20u], 1);
}

}  // namespace nodehost
