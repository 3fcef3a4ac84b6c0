#include "callview/notice/screen.h"

#include "host/plugin.h"

namespace callview {
namespace {

constexpr uint16_t kVideoBios = 0x10;

RegisterBlock video_call(uint8_t function, RegisterBlock r = {}) {
  r.set_ah(function);
  host_interrupt(kVideoBios, r);
  return r;
}

RegisterBlock read_cursor() {
  RegisterBlock r{};
  r.set_bh(0);
  return video_call(0x03, r);
}

}  // namespace

void screen_read_cell(uint8_t& character, uint8_t& attribute) {
  RegisterBlock r{};
  r.set_bh(0);
  r = video_call(0x08, r);
  character = r.al();
  attribute = r.ah();
}

void screen_write_cell(uint8_t character, uint8_t attribute) {
  RegisterBlock r{};
  r.set_al(character);
  r.set_bl(attribute);
  r.set_bh(0);
  r.cx = 1;
  video_call(0x09, r);
}

uint8_t screen_cursor_shape_start() {
  return video_call(0x03).ch();
}
uint8_t screen_cursor_shape_end() {
  return video_call(0x03).cl();
}

void screen_set_cursor_shape(uint8_t start, uint8_t end) {
  RegisterBlock r{};
  r.set_ch(start);
  r.set_cl(end);
  video_call(0x01, r);
}

uint16_t screen_cursor_column() {
  return static_cast<uint16_t>(read_cursor().dl() + 1);
}
uint16_t screen_cursor_row() {
  return static_cast<uint16_t>(read_cursor().dh() + 1);
}

void screen_move_cursor(uint16_t column, uint16_t row) {
  RegisterBlock r{};
  r.set_bh(0);
  r.set_dl(static_cast<uint8_t>(column - 1));
  r.set_dh(static_cast<uint8_t>(row - 1));
  video_call(0x02, r);
}

}  // namespace callview
