// The colours behind the host's colour numbers, in one place. A colour number
// (its low four bits) picks a PC text attribute colour 0-15; the terminal and
// page forms of the caller output draw that colour.
#pragma once

#include <array>
#include <cstdint>

namespace nodehost {

// Colour number -> PC colour: 1 yellow, 2 light green, 3 light cyan, 4 light
// blue (the frame), 5 light magenta, 6 white, 7 light grey; 0 is the host's
// plain light grey, and 8 to 15 are the PC colours of those numbers.
inline constexpr std::array<uint8_t, 16> kPalette = {7, 14, 10, 11, 9,  13, 15, 7,
                                                     8, 9,  10, 11, 12, 13, 14, 15};

inline uint8_t pc_colour(uint8_t colour_number) {
  return kPalette[colour_number & 0x0F];
}

// PC colour -> ANSI SGR foreground (30-37) and whether it is bright.
inline constexpr std::array<uint8_t, 8> kAnsiOfPc = {30, 34, 32, 36, 31, 35, 33, 37};

// PC colour -> CSS colour, the usual VGA text palette.
inline constexpr std::array<const char*, 16> kCssOfPc = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

}  // namespace nodehost
