/*
 * Keeps an emulated PC text screen in an array of cells, row after row, and can copy it to a
 * terminal. BIOS calls enter through video_bios, which picks the function from AH and works on the
 * cursor or the cells. Cells written that way go on to draw, which does nothing until mirror_to
 * has set a terminal. put_text changes cells without drawing them.
 */
#include "nodehost/dos/local_screen.h"

#include "host/abi/registers.h"
#include "nodehost/caller/cp437.h"
#include "nodehost/caller/palette.h"
#include "nodehost/common/control_byte.h"

namespace nodehost {

LocalScreen::LocalScreen() {
  cells_.fill(ScreenCell{});
}

// Function 0x02 stores any row and column from 0 to 255, so the cursor may lie outside the screen.
// Cell accesses at the cursor depend on this check.
bool LocalScreen::cursor_on_screen() const {
  return cursor_column >= 0 && cursor_column < kColumns && cursor_row >= 0 && cursor_row < kRows;
}

void LocalScreen::video_bios(RegisterBlock& r) {
  switch (pex_high_byte(r.ax)) {
    case 0x01:  // set cursor type
      cursor_start = pex_high_byte(r.cx);
      cursor_end = pex_low_byte(r.cx);
      return;
    case 0x02:  // set cursor position
      if (pex_high_byte(r.bx) != 0) return;
      cursor_row = pex_high_byte(r.dx);
      cursor_column = pex_low_byte(r.dx);
      return;
    case 0x03:  // read cursor position and type
      r.dx = pex_with_high_byte(r.dx, static_cast<uint8_t>(cursor_row));
      r.dx = pex_with_low_byte(r.dx, static_cast<uint8_t>(cursor_column));
      r.cx = pex_with_high_byte(r.cx, cursor_start);
      r.cx = pex_with_low_byte(r.cx, cursor_end);
      return;
    case 0x08:  // read character and attribute at the cursor
      if (pex_high_byte(r.bx) != 0 || !cursor_on_screen()) return;
      r.ax = pex_with_low_byte(r.ax, cell(cursor_column, cursor_row).character);
      r.ax = pex_with_high_byte(r.ax, cell(cursor_column, cursor_row).attribute);
      return;
    case 0x09:  // write character and attribute at the cursor, CX times; the cursor stays
      if (pex_high_byte(r.bx) != 0) return;
      // The run goes on into the next row: from column 79 of row 0, a CX of 3 fills cells 79, 80
      // and 81, the last two being columns 0 and 1 of row 1. It ends at cell 1999 however large CX
      // is.
      for (int i = 0; i < r.cx && cursor_on_screen(); ++i) {
        const int at = cursor_row * kColumns + cursor_column + i;
        if (at >= kColumns * kRows) break;
        cells_[at] = ScreenCell{pex_low_byte(r.ax), pex_low_byte(r.bx)};
        draw(at);
      }
      return;
    default:
      return;
  }
}

// Only the right edge is checked, so the caller must pass a row from 0 to 24 and a column not
// below 0.
void LocalScreen::put_text(int column, int row, std::string_view cp437, uint8_t attribute) {
  for (unsigned char c : cp437) {
    if (column >= kColumns) break;
    cell(column++, row) = ScreenCell{c, attribute};
  }
}

std::string LocalScreen::text() const {
  std::string out;
  for (int row = 0; row < kRows; ++row) {
    std::string line;
    for (int column = 0; column < kColumns; ++column) {
      line += cp437_glyph(cell(column, row).character);
    }
    // On a blank line the search gives npos, and npos + 1 wraps to 0, which erases the whole line.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  return out;
}

}  // namespace nodehost

namespace nodehost {

void LocalScreen::mirror_to(std::ostream& terminal, bool utf8) {
  // Only the address is kept, so the stream must outlive its use by later BIOS writes.
  mirror_ = &terminal;
  mirror_utf8_ = utf8;
  for (int at = 0; at < kColumns * kRows; ++at)
    draw(at);
  terminal << "\x1b[H" << std::flush;
}

// One cell at its place on the terminal, in its PC colours.
void LocalScreen::draw(int at) const {
  if (mirror_ == nullptr) return;
  const ScreenCell& c = cells_[at];
  const uint8_t fg = c.attribute & 0x0F;
  // Bit 7 of the attribute is dropped, leaving eight backgrounds; bit 3 of the foreground becomes
  // bold. Attribute 0x1F gives background 1 and bold foreground 7.
  const uint8_t bg = (c.attribute >> 4) & 0x07;
  *mirror_ << "\x1b[" << at / kColumns + 1 << ';' << at % kColumns + 1 << "H\x1b[0;"
           << (fg & 8 ? "1;" : "") << int{kAnsiOfPc[fg & 7]} << ';' << int{kAnsiOfPc[bg]} + 10
           << 'm';
  // A terminal would obey a raw control byte instead of showing it, so it becomes a space.
  if (mirror_utf8_) {
    *mirror_ << cp437_glyph(c.character);
  } else {
    *mirror_ << (is_control_byte(c.character) ? ' ' : static_cast<char>(c.character));
  }
  *mirror_ << "\x1b[0m" << std::flush;
}

}  // namespace nodehost
