#include "nodehost/common/echo_text.h"

#include <cstdio>

#include "nodehost/common/control_byte.h"

namespace nodehost {
namespace {

void append_hex(std::string& out, unsigned char byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02x", byte);
  out += hex;
}

// The length of the whole UTF-8 character at `at` that is no control
// character (C1 controls included); 0 when the bytes there are none.
size_t printable_character(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80 && !is_control_byte(lead)) return 1;
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  const bool c1_control = lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
  return c1_control ? 0 : length;
}

// Appends the character at `at`, or its first byte escaped; the bytes taken.
size_t append_one(std::string& out, std::string_view text, size_t at) {
  const size_t length = printable_character(text, at);
  if (length > 0) {
    out.append(text.substr(at, length));
    return length;
  }
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte == '\n') {
    out += "\\n";
  } else if (byte == '\t') {
    out += "\\t";
  } else {
    append_hex(out, byte);
  }
  return 1;
}

}  // namespace

std::string echo(std::string_view text) {
  std::string out = "'";
  size_t at = 0;
  while (at < text.size() && at < kMostEchoed) {
    at += append_one(out, text, at);
  }
  out += at < text.size() ? "'..." : "'";
  return out;
}

std::string printable(std::string_view message, size_t most) {
  std::string out;
  size_t at = 0;
  while (at < message.size() && at < most) {
    at += append_one(out, message, at);
  }
  return at < message.size() ? out + "..." : out;
}

}  // namespace nodehost
