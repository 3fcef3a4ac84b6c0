// The local screen through the video BIOS (interrupt 0x10, display page 0):
// one BIOS call per operation. Columns and rows count from 1.
#pragma once

#include <cstdint>

namespace callview {

void screen_read_cell(uint8_t& character, uint8_t& attribute);
void screen_write_cell(uint8_t character, uint8_t attribute);  // the cursor stays
uint8_t screen_cursor_shape_start();
uint8_t screen_cursor_shape_end();
void screen_set_cursor_shape(uint8_t start, uint8_t end);
uint16_t screen_cursor_column();
uint16_t screen_cursor_row();
void screen_move_cursor(uint16_t column, uint16_t row);

}  // namespace callview
