#include <cstring>

#include "callview/viewer.h"
#include "host/plugin.h"

namespace callview {
namespace {

using calllog::CallRecord;

constexpr char kActivity[] = "Is Using ZUK VARN!";  // written with its NUL: 19 bytes
constexpr uint16_t kCreateActivity = kCreateWritable;

// The table head. The logo draws "Wyx": W in colour 1 (columns 1-3 of lines A
// to C), y in colour 7 (line B 4-7, line C 4-6, line D 6), x in colour 4
// (lines A and B 8-10, line C 8).
constexpr char kClearScreen[] = "\x0c";
constexpr char kLineA[] =
    "\x01\xba \xba\x06\xcd\xcd\xcd\xcd\x04\xc8\xcb\xbc\x06"
    "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
    "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
    "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
    "\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd"
    "\xbb\x0a";
constexpr char kLineB[] =
    "\x01\xba\xba\xba\x07\xba \xba \x04\xc9\xca\xbb\x03"
    " Name         Location       Date    Logon  Min  KbU  KbD  N#  Speed"
    "\x06\xba\x0a";
constexpr char kLineC[] =
    "\x01\xc8\xca\xbc\x07\xc8\xcd\xb9\x06\xc4\x04\xd0\x06"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xbd\x0a\x04";
constexpr char kLineD[] =
    "\xd6\xc4\xc4\xc4\xc4\x07\xbd\x04"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xd2"  // 7-22, 23
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xd2"          // 24-37, 38
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xd2"                                      // 39-45, 46
    "\xc4\xc4\xc4\xc4\xc4\xc4\xd2"                                          // 47-52, 53
    "\xc4\xc4\xc4\xc4\xd2"                                                  // 54-57, 58
    "\xc4\xc4\xc4\xc4\xd2"                                                  // 59-62, 63
    "\xc4\xc4\xc4\xc4\xd2"                                                  // 64-67, 68
    "\xc4\xc4\xc4\xd2"                                                      // 69-71, 72
    "\xc4\xc4\xc4\xc4\xc4\xc4\xb7\x0a";                                     // 73-78, 79

constexpr const char* kMonthNames[13] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr char kRowPiece1[] =
    "\xba\x06 %-20.19s\x04\xba\x05 %-13.12s\x04\xba\x07 %02d %3.3s\x04\xba\x03 "
    "%02d\x17:\x03%02d\x04\xba";
constexpr char kRowPiece2[] = " \x07%3d\x04\xba\x07%4ld\x04\xba\x07%4ld\x04\xba";
constexpr char kRowPiece3[] = " %-2.2d\x04\xba";

constexpr char kSeparator[] =
    "\xc7\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xd0"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xd0"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xd0"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xd0"
    "\xc4\xc4\xc4\xc4\xd0"
    "\xc4\xc4\xc4\xc4\xd0"
    "\xc4\xc4\xc4\xc4\xd0"
    "\xc4\xc4\xc4\xd0"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xb6\x0a";
constexpr char kTotalsLine[] =
    "\xba \x02"
    "CALLERS\x07:=\x01 %-3d \x02 TIME ONLINE\x07:=\x01 %-4d  \x06 KB'S UPLOAD\x07:=\x01 "
    "%-4u \x06 KB'S DLOAD\x07:=\x01 %-5u \x04 \xba\x0a";
constexpr char kBottomLine[] =
    "\xd3\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"
    "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xbd\x0a\x09";

void print_speed(int32_t baud) {
  switch (baud) {
    case 0:
      host_print("\x01 LOCAL\x04\xba\x0a");
      return;
    case 1:
      host_print("\x02 ?????\x04\xba\x0a");
      return;
    case 2400:
      host_print("\x02 %5ld\x04\xba\x0a", baud);
      return;
    case 9600:
      host_print("\x03 %5ld\x04\xba\x0a", baud);
      return;
    case 14400:
      host_print("\x06 %5ld\x04\xba\x0a", baud);
      return;
    case 64000:
    case 128000:
      host_print("\x07 ISDN \x04\xba\x0a");
      return;
    default:
      host_print("\x07 %5ld\x04\xba\x0a", baud);
  }
}

bool shown(const CallRecord& r, int16_t days_back, int16_t node_selector) {
  const uint8_t today = host::variables().current_date[0];
  return r.day + days_back == today &&
         (node_selector == 0 || r.node.get() == static_cast<uint16_t>(node_selector));
}

void add_to_totals(CallTotals& totals, const CallRecord& r, int16_t minutes) {
  totals.call_count = static_cast<int16_t>(totals.call_count + 1);
  totals.minutes_total = static_cast<int16_t>(totals.minutes_total + minutes);
  totals.kb_up_total =
      static_cast<uint16_t>(totals.kb_up_total + static_cast<uint32_t>(r.kb_up.get()));
  totals.kb_down_total =
      static_cast<uint16_t>(totals.kb_down_total + static_cast<uint32_t>(r.kb_down.get()));
}

// A text field as a C string, even when the record holds no NUL in it.
template <size_t N>
struct FieldText {
  char text[N + 1];
};
template <size_t N>
FieldText<N> field_text(const char (&field)[N]) {
  FieldText<N> out{};
  const std::string_view text = calllog::get_text(field);
  std::memcpy(out.text, text.data(), text.size());
  return out;
}

}  // namespace

void write_activity_file(char* scratch) {
  const int16_t length =
      host_format(scratch, kScratchPathSize, "%s\\USERDOES.%i", host::variables().system_dir,
                  static_cast<int16_t>(host::variables().node_number));
  if (length >= kScratchPathSize) {
    return;
  }
  const int16_t handle = host_file_create(scratch, kCreateActivity);
  if (handle == -1) {
    return;
  }
  host_file_write(handle, kActivity, sizeof kActivity);
  host_file_close(handle);
}

void show_table_head(char* scratch) {
  host_prepare_stop_test();
  host_prepare_line_count();
  write_activity_file(scratch);
  for (const char* text : {kClearScreen, kLineA, kLineB, kLineC, kLineD}) {
    host_print(text);
  }
  for (int i = 0; i < 5; ++i) {
    host_count_line();
  }
}

int16_t minutes_on_line(const CallRecord& r) {
  const auto minutes = static_cast<int16_t>((r.logout_hour - r.login_hour) * 60 +
                                            (r.logout_minute - r.login_minute));
  return minutes < 0 ? static_cast<int16_t>(minutes + 1440) : minutes;
}

void print_caller_row(const CallRecord& r, int16_t minutes) {
  const auto name = field_text(r.name);
  const auto location = field_text(r.location);
  const char* month = kMonthNames[r.month < 13 ? r.month : 0];
  host_print(kRowPiece1, name.text, location.text, int16_t{r.day}, month, int16_t{r.login_hour},
             int16_t{r.login_minute});
  host_print(kRowPiece2, minutes, r.kb_up.get(), r.kb_down.get());
  host_set_colour(static_cast<uint8_t>(r.node.get()));
  host_print(kRowPiece3, r.node.get());
  print_speed(r.baud.get());
}

void show_caller_rows(const RecordBuffer& records, int16_t days_back, int16_t node_selector,
                      CallTotals& totals) {
  for (int16_t k = 0; k < records.kept; ++k) {
    if (host_stop_requested() != 0) return;
    const CallRecord record = records.record(k);
    if (!shown(record, days_back, node_selector)) continue;
    const int16_t minutes = minutes_on_line(record);
    add_to_totals(totals, record, minutes);
    print_caller_row(record, minutes);
    if (host_count_line() == 0) return;
  }
}

void show_totals_footer(const CallTotals& totals) {
  if (host_stop_requested() != 0) return;
  for (int i = 0; i < 3; ++i) {
    if (host_count_line() == 0) return;
  }
  host_print(kSeparator);
  host_print(kTotalsLine, totals.call_count, totals.minutes_total, totals.kb_up_total,
             totals.kb_down_total);
  host_print(kBottomLine);
}

}  // namespace callview
