/*
 * Draws one day's calls as a table: a cleared head, a row for each record that passes the day and
 * node tests, then a totals footer. The head has to come first, because it prepares the host's
 * stop test and line count, which the rows and the footer then ask. Rows add to a CallTotals that
 * the footer prints, so the totals cover the rows begun, not the whole buffer.
 */
#include <cstring>

#include "calllog/table_art.h"
#include "callview/viewer.h"
#include "host/plugin.h"

namespace callview {
namespace {

using calllog::CallRecord;
using calllog::kBottomLine;
using calllog::kClearScreen;
using calllog::kLineA;
using calllog::kLineB;
using calllog::kLineC;
using calllog::kLineD;
using calllog::kMonthNames;
using calllog::kRowPiece1;
using calllog::kRowPiece2;
using calllog::kRowPiece3;
using calllog::kSeparator;
using calllog::kTotalsLine;

constexpr char kActivity[] = "Is Using ZUK VARN!";  // written with its NUL: 19 bytes
constexpr uint16_t kCreateActivity = kCreateWritable;

void print_speed(int32_t baud) {
  host_print(calllog::speed_format(baud), baud);
}

// With days_back 1 on the 12th, a record of day 11 is shown, since 11 + 1 = 12.
bool shown(const CallRecord& r, int16_t days_back, int16_t node_selector) {
  const uint8_t today = host::variables().current_date[0];
  return r.day + days_back == today &&
         (node_selector == 0 || r.node.get() == static_cast<uint16_t>(node_selector));
}

// The KB totals wrap at 65536: seven downloads of 10000 make 70000, kept as 4464.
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
  // Zero-filled and one longer than the field, so a NUL follows even a text that fills all N
  // characters.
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
  // A length of 100 or more leaves no room for the NUL, so the file is skipped and the table still
  // follows.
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
  // Counts the five texts above, so at a page length of 6 the first pause comes after the first
  // row.
  for (int i = 0; i < 5; ++i) {
    host_count_line();
  }
}

int16_t minutes_on_line(const CallRecord& r) {
  // A logout hour stored past midnight may be wrapped or not. From 23:50, 24:10 gives 60 - 40 =
  // 20; 0:10 gives -1420, and the added day makes 20 too.
  const auto minutes = static_cast<int16_t>((r.logout_hour - r.login_hour) * 60 +
                                            (r.logout_minute - r.login_minute));
  return minutes < 0 ? static_cast<int16_t>(minutes + 1440) : minutes;
}

void print_caller_row(const CallRecord& r, int16_t minutes) {
  const auto name = field_text(r.name);
  const auto location = field_text(r.location);
  // A month of 13 or more takes entry 0 instead of reading past the names.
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
  // Counts all three lines before printing, so a pause answered with no drops the whole footer,
  // never part of it.
  for (int i = 0; i < 3; ++i) {
    if (host_count_line() == 0) return;
  }
  host_print(kSeparator);
  host_print(kTotalsLine, totals.call_count, totals.minutes_total, totals.kb_up_total,
             totals.kb_down_total);
  host_print(kBottomLine);
}

}  // namespace callview
