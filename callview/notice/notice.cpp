/*
 * Asks the machine which multitasker it runs under and names it in a three-line box on the local
 * screen. Detection stores a code in multitasker_type and the notice turns that code into text, so
 * detection must run first or the box says "No". The popup saves the cells under the box, draws
 * over them, pauses and writes them back, walking the same cells in the same order each time.
 */
#include "callview/notice/notice.h"

#include <cstring>

#include "callview/notice/screen.h"
#include "host/plugin.h"
#include "host/registers.h"

namespace callview {

uint16_t multitasker_type = kNoMultitasker;

namespace {

constexpr uint16_t kMultiplex = 0x2F;
constexpr uint16_t kSystemServices = 0x15;
constexpr uint8_t kBoxAttribute = 0x1F;  // bright white on blue
constexpr uint16_t kNoticeColumn = 20;
constexpr uint16_t kNoticeRow = 8;
constexpr uint32_t kNoticePause = 500;
constexpr char kDetected[] = " Multitasker detected";

// Registers not passed in go to the call as zero, so nothing from one probe reaches the next.
RegisterBlock dos(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
  RegisterBlock r{};
  r.ax = ax;
  r.cx = cx;
  r.dx = dx;
  host_dos_call(r);
  return r;
}

RegisterBlock interrupt(uint16_t number, uint16_t ax, uint16_t bx = 0) {
  RegisterBlock r{};
  r.ax = ax;
  r.bx = bx;
  host_interrupt(number, r);
  return r;
}

// The first probe that answers decides, so the order matters. The time-slice call comes last
// because it tells only that some multitasker is there: Windows may answer it too, and must be
// named before.
uint16_t probe() {
  if (host::al(dos(0x3001)) == 20) return kOs2;
  if (host::al(interrupt(kMultiplex, 0x160A)) == 0) return kWindows;
  // Function 0x2B sets the DOS date, and month 0x53 is no valid one, so plain DOS refuses with
  // 0xFF and keeps its date. Another AL counts as DESQview.
  if (host::al(dos(0x2B01, 0x4445, 0x5351)) != 0xFF) return kDesqView;
  const uint16_t bx = interrupt(kSystemServices, 0x1022, 0).bx;
  if (bx == 1) return kTaskView;
  // BX went in as 0, so 0 means no answer. 0x0A01 is passed over as well and lets the later probes
  // run, while 0x0100, say, gives kTopView.
  if (bx != 0 && bx != 0x0A01) return kTopView;
  const uint8_t doubledos = host::al(dos(0xE400));
  if (doubledos == 1 || doubledos == 2) return kDoubleDos;
  return host::al(interrupt(kMultiplex, 0x1680)) == 0 ? kGeneralMultitasker : kNoMultitasker;
}

const char* name_of(uint16_t type) {
  switch (type) {
    case kGeneralMultitasker:
      return "General";
    case kWindows:
      return "Windows";
    case kOs2:
      return "OS/2";
    case kDesqView:
      return "DesqView";
    case kTopView:
      return "TopView";
    case kTaskView:
      return "TaskView";
    case kDoubleDos:
      return "DoubleDOS";
    default:
      return "No";
  }
}

// The box's character at place `i` of its line 0, 1 or 2.
uint8_t box_character(uint16_t line, uint16_t i, uint16_t width, const char* text) {
  const bool first = i == 0;
  const bool last = i == width - 1;
  switch (line) {
    case 0:
      return first ? 0xC9 : last ? 0xBB : 0xCD;
    case 2:
      return first ? 0xC8 : last ? 0xBC : 0xCD;
    default:
      // Needs a width of the text's length plus 4. With 23 characters and width 27, text[0] stands
      // at place 2 and text[22] at place 24, followed by a blank and the border.
      return first || last              ? 0xBA
             : i == 1 || i == width - 2 ? ' '
                                        : static_cast<uint8_t>(text[i - 2]);
  }
}

// Visits the box's cells row by row, left to right, with the cursor on each,
// and each cell's place in the save buffer.
template <typename Visit>
void each_cell(uint16_t column, uint16_t row, uint16_t width, Visit visit) {
  // Two bytes a cell: at width 27 the second line starts at 54 and the last cell at 160, inside a
  // buffer of 162.
  uint16_t at = 0;
  for (uint16_t line = 0; line < 3; ++line) {
    for (uint16_t i = 0; i < width; ++i, at += 2) {
      screen_move_cursor(column + i, row + line);
      visit(line, i, at);
    }
  }
}

}  // namespace

void detect_multitasker() {
  multitasker_type = probe();
}

void show_multitasker_notice() {
  // The longest name, DoubleDOS, takes 9 + 21 characters and the closing zero, 31 bytes in all.
  char notice[40];
  const char* name = name_of(multitasker_type);
  const size_t length = std::strlen(name);
  std::memcpy(notice, name, length);
  std::memcpy(notice + length, kDetected, sizeof kDetected);
  local_popup(kNoticeColumn, kNoticeRow, kNoticePause, notice);
}

void local_popup(uint16_t column, uint16_t row, uint32_t pause, const char* text) {
  const auto width = static_cast<uint16_t>(std::strlen(text) + 4);
  const uint8_t shape_start = screen_cursor_shape_start();
  const uint8_t shape_end = screen_cursor_shape_end();
  screen_set_cursor_shape(0x20, 0);
  // Must be read before each_cell moves the cursor.
  const uint16_t old_column = screen_cursor_column();
  const uint16_t old_row = screen_cursor_row();
  // Three lines of two bytes a cell. Without memory the box and its pause are left out, but the
  // cursor is still put back below.
  auto* saved = static_cast<uint8_t*>(host_alloc(static_cast<uint16_t>(6 * width)));
  if (saved != nullptr) {
    each_cell(column, row, width,
              [&](uint16_t, uint16_t, uint16_t at) { screen_read_cell(saved[at], saved[at + 1]); });
    each_cell(column, row, width, [&](uint16_t line, uint16_t i, uint16_t) {
      screen_write_cell(box_character(line, i, width, text), kBoxAttribute);
    });
    host_pause(pause);
    each_cell(column, row, width, [&](uint16_t, uint16_t, uint16_t at) {
      screen_write_cell(saved[at], saved[at + 1]);
    });
    host_free(saved);
  }
  screen_move_cursor(old_column, old_row);
  screen_set_cursor_shape(shape_start, shape_end);
}

}  // namespace callview
