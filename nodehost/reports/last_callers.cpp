/*
 * Picks the newest calls that pass a query and draws them as a paged table. last_calls walks the
 * history backwards and keeps copies with the query's privacy applied; the title and the drawing
 * then work from that newest-first list alone. Drawing counts its lines through the pause, which
 * can end it early, and the totals are summed row by row as it goes.
 */
#include "nodehost/reports/last_callers.h"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "calllog/table_art.h"
#include "nodehost/session/format.h"

namespace nodehost {
namespace {

using calllog::CallRecord;

constexpr int kHeadLines = 5;  // the screen's clear and the head's four lines
constexpr int kFootLines = 3;

bool kept(const LastQuery& q, const CallRecord& r) {
  if (q.privacy.hides(r)) return false;
  if (!q.show_local && r.baud.get() == 0) return false;
  if (q.node && *q.node != r.node.get()) return false;
  return !q.since || *q.since <= day_of(r);
}

PrintArg number(int32_t value) {
  return {kPrintNumber, value, nullptr};
}
// Holds a pointer into `value`, not a copy, so the string must outlive the print call; print_row
// keeps its strings in locals for this.
PrintArg text(const std::string& value) {
  return {kPrintText, 0, value.c_str()};
}

template <size_t N>
void print(CallerOutput& output, std::string_view format, const std::array<PrintArg, N>& args) {
  print_formatted(output, format, args.data(), args.size());
}

void print_row(CallerOutput& output, const CallRecord& r) {
  const std::string name(calllog::get_text(r.name));
  const std::string location(calllog::get_text(r.location));
  // A month byte of 13 or more would index past the names, so it takes entry 0, as month 0 does.
  const std::string month = calllog::kMonthNames[r.month < 13 ? r.month : 0];
  print(output, calllog::kRowPiece1,
        std::array{text(name), text(location), number(r.day), text(month), number(r.login_hour),
                   number(r.login_minute)});
  print(output, calllog::kRowPiece2,
        std::array{number(minutes_on_line(r)), number(r.kb_up.get()), number(r.kb_down.get())});
  // Set between the pieces, so the node number is printed in a colour picked by the node itself;
  // only its low byte counts, node 257 giving 1.
  output.set_colour(static_cast<uint8_t>(r.node.get()));
  print(output, calllog::kRowPiece3, std::array{number(r.node.get())});
  print(output, calllog::speed_format(r.baud.get()), std::array{number(r.baud.get())});
}

struct Totals {
  int32_t calls = 0;
  int32_t minutes = 0;
  int32_t kb_up = 0;
  int32_t kb_down = 0;
};

// All three lines are counted before the first is written, so a stop during the count leaves the
// foot out whole.
void show_foot(CallerOutput& output, PagePause& pause, const Totals& t) {
  if (pause.stop_requested()) return;
  for (int i = 0; i < kFootLines; ++i) {
    if (!pause.count_line()) return;
  }
  output.write(calllog::kSeparator);
  print(output, calllog::kTotalsLine,
        std::array{number(t.calls), number(t.minutes), number(t.kb_up), number(t.kb_down)});
  output.write(calllog::kBottomLine);
}

// "12 Mar 2026"
std::string day_words(const CallRecord& r) {
  // The year byte counts from 1900: 126 gives 2026.
  return std::to_string(r.day) + " " + calllog::kMonthNames[r.month < 13 ? r.month : 0] + " " +
         std::to_string(1900 + r.year);
}

}  // namespace

std::string last_calls_title(const std::vector<CallRecord>& calls) {
  if (calls.empty()) return "Last callers";
  const std::string newest = day_words(calls.front());
  const std::string oldest = day_words(calls.back());
  return "Last callers, " + (oldest == newest ? newest : oldest + " to " + newest);
}

std::vector<CallRecord> last_calls(const CallerHistory& history, const LastQuery& query) {
  std::vector<CallRecord> calls;
  // The visitor adds a call before it compares sizes, so without this a count of 0 would give one
  // call.
  if (query.count == 0) return calls;
  history.visit_newest_first([&](const CallerHistory::Place&, const CallRecord& r) {
    if (kept(query, r)) calls.push_back(query.privacy.shown(r));
    // Calls left out do not use up the count: with 20 asked for, the walk ends at the twentieth
    // one kept, or when the history runs out.
    return calls.size() < query.count;
  });
  return calls;
}

void show_last_calls(const std::vector<CallRecord>& calls, CallerOutput& output, PagePause& pause) {
  pause.prepare_stop_test();
  pause.prepare_line_count();
  for (const char* line : {calllog::kClearScreen, calllog::kLineA, calllog::kLineB, calllog::kLineC,
                           calllog::kLineD}) {
    output.write(line);
  }
  for (int i = 0; i < kHeadLines; ++i) {
    pause.count_line();
  }
  Totals totals;
  for (const CallRecord& r : calls) {
    if (pause.stop_requested()) return;
    // Added before the row's line is counted.
    ++totals.calls;
    totals.minutes += minutes_on_line(r);
    totals.kb_up += r.kb_up.get();
    totals.kb_down += r.kb_down.get();
    print_row(output, r);
    if (!pause.count_line()) return;
  }
  show_foot(output, pause, totals);
}

}  // namespace nodehost
