// The node's local screen (the sysop's console): 80 x 25 cells of character
// and attribute, a cursor position and a cursor shape, served to plug-ins by
// an emulated video BIOS (interrupt 0x10, functions 0x01, 0x02, 0x03, 0x08 and
// 0x09 on page 0). Other pages and functions leave the registers as they are.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "host/abi/registers.h"

namespace nodehost {

struct ScreenCell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const ScreenCell&) const = default;
};

class LocalScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  LocalScreen();

  void video_bios(RegisterBlock& r);

  ScreenCell& cell(int column, int row) { return cells_[row * kColumns + column]; }  // from 0
  const ScreenCell& cell(int column, int row) const { return cells_[row * kColumns + column]; }
  // Writes CP437 text from (column, row), counted from 0, cut at the right edge.
  void put_text(int column, int row, std::string_view cp437, uint8_t attribute);

  int cursor_column = 0;  // from 0
  int cursor_row = 0;
  uint8_t cursor_start = 6;  // scan lines of the cursor shape
  uint8_t cursor_end = 7;

  // The screen as 25 lines of UTF-8 text, trailing blanks dropped.
  std::string text() const;
  bool operator==(const LocalScreen& other) const {
    return cells_ == other.cells_ && cursor_column == other.cursor_column &&
           cursor_row == other.cursor_row && cursor_start == other.cursor_start &&
           cursor_end == other.cursor_end;
  }

  // Shows the screen on a terminal from now on: drawn whole at once, then
  // every cell the video BIOS writes (a local logon's console).
  void mirror_to(std::ostream& terminal, bool utf8);

 private:
  bool cursor_on_screen() const;
  void draw(int at) const;
  std::array<ScreenCell, size_t{kColumns} * kRows> cells_;
  std::ostream* mirror_ = nullptr;
  bool mirror_utf8_ = true;
};

}  // namespace nodehost
