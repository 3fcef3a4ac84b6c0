#include "nodehost/caller/seven_bit.h"

#include <array>

#include "nodehost/common/control_byte.h"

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

// The one-column forms of the bytes whose form is longer.
struct ColumnForm {
  unsigned char byte;
  char form;
};
constexpr std::array<ColumnForm, 12> kColumnForms = {{
    {0x91, 'a'},  // æ
    {0x92, 'A'},  // Æ
    {0x9E, 'P'},  // ₧
    {0xAB, '?'},  // ½
    {0xAC, '?'},  // ¼
    {0xAE, '<'},  // «
    {0xAF, '>'},  // »
    {0xE1, 's'},  // ß
    {0xEC, '?'},  // ∞
    {0xF1, '+'},  // ±
    {0xF2, '>'},  // ≥
    {0xF3, '<'},  // ≤
}};

// The single and double lines of the box-drawing characters.
bool is_frame(unsigned char byte) {
  return byte >= 0xB3 && byte <= 0xDA;
}

// One field: its forms left to right, each long one while the blanks that
// end the field last.
void append_field(std::string_view field, std::string& out) {
  const size_t text_end = field.find_last_not_of(' ') + 1;  // 0 for a blank field
  size_t blanks = field.size() - text_end;
  for (const unsigned char byte : field.substr(0, text_end)) {
    const std::string_view form = cp437_seven_bit(byte);
    if (form.size() - 1 <= blanks) {
      out += form;
      blanks -= form.size() - 1;
    } else {
      out += cp437_seven_bit_column(byte);
    }
  }
  out.append(blanks, ' ');
}

}  // namespace

std::string_view cp437_seven_bit(unsigned char byte) {
  if (byte >= 0x80) return kUpperHalf[byte - 0x80u];
  if (is_control_byte(byte)) return "?";
  return std::string_view(&kPrintable[byte - 0x20u], 1);
}

char cp437_seven_bit_column(unsigned char byte) {
  for (const ColumnForm& c : kColumnForms) {
    if (c.byte == byte) return c.form;
  }
  return cp437_seven_bit(byte).front();
}

std::string seven_bit_line(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  size_t start = 0;
  for (size_t at = 0; at <= cp437.size(); ++at) {
    if (at < cp437.size() && !is_frame(static_cast<unsigned char>(cp437[at]))) continue;
    append_field(cp437.substr(start, at - start), out);
    if (at < cp437.size()) out += cp437_seven_bit(static_cast<unsigned char>(cp437[at]));
    start = at + 1;
  }
  return out;
}

}  // namespace nodehost
