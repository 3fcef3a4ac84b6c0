/*
 * Loads registers for one video BIOS call at a time and picks the result out of those that come
 * back. Positions count from 1 for callers and from 0 in the BIOS, so reading adds 1 and moving
 * subtracts 1. Cell reads and writes act at the cursor, so screen_move_cursor must come first.
 */
#include "callview/notice/screen.h"

#include "host/plugin.h"
#include "host/registers.h"

namespace callview {
namespace {

constexpr uint16_t kVideoBios = 0x10;

RegisterBlock video_call(uint8_t function, RegisterBlock r = {}) {
  host::set_ah(r, function);
  host_interrupt(kVideoBios, r);
  return r;
}

RegisterBlock read_cursor() {
  RegisterBlock r{};
  host::set_bh(r, 0);
  return video_call(0x03, r);
}

}  // namespace

void screen_read_cell(uint8_t& character, uint8_t& attribute) {
  RegisterBlock r{};
  host::set_bh(r, 0);
  r = video_call(0x08, r);
  character = host::al(r);
  attribute = host::ah(r);
}

void screen_write_cell(uint8_t character, uint8_t attribute) {
  RegisterBlock r{};
  host::set_al(r, character);
  host::set_bl(r, attribute);
  host::set_bh(r, 0);
  // Function 0x09 repeats the character CX times; 1 fills just the cell at the cursor.
  r.cx = 1;
  video_call(0x09, r);
}

uint8_t screen_cursor_shape_start() {
  return host::ch(video_call(0x03));
}
uint8_t screen_cursor_shape_end() {
  return host::cl(video_call(0x03));
}

void screen_set_cursor_shape(uint8_t start, uint8_t end) {
  RegisterBlock r{};
  host::set_ch(r, start);
  host::set_cl(r, end);
  video_call(0x01, r);
}

uint16_t screen_cursor_column() {
  return static_cast<uint16_t>(host::dl(read_cursor()) + 1);
}
uint16_t screen_cursor_row() {
  return static_cast<uint16_t>(host::dh(read_cursor()) + 1);
}

void screen_move_cursor(uint16_t column, uint16_t row) {
  RegisterBlock r{};
  host::set_bh(r, 0);
  // Column 20 goes out as 19; column 0 would wrap to 255.
  host::set_dl(r, static_cast<uint8_t>(column - 1));
  host::set_dh(r, static_cast<uint8_t>(row - 1));
  video_call(0x02, r);
}

}  // namespace callview
