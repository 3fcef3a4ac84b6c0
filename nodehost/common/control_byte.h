// The control bytes: the 33 that a terminal acts on instead of showing
// (0x00-0x1F and DEL, 0x7F). No output form lets one through raw but its own
// line ends and colour codes; each shows it as a glyph, a '?' or a blank, or
// drops it.
#pragma once

namespace nodehost {

constexpr bool is_control_byte(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

constexpr bool is_control_byte(char c) {
  return is_control_byte(static_cast<unsigned char>(c));
}

}  // namespace nodehost
