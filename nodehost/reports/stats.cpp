/*
 * Counts call records one at a time and draws the result as a bulletin of coloured bars.
 * CallTally::add filters a record and updates the counts by day, hour, caller and node; counts()
 * then settles the period, fills in the days without calls and orders the usage lists. draw_stats
 * runs the section functions in turn over one Drawing, which gathers the pieces. The usage
 * sections need their lists busiest first, because the first entry's calls set the scale of the
 * bars.
 */
#include "nodehost/reports/stats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace nodehost {
namespace {

using namespace std::chrono;

// The host's colour numbers, as the board's own table uses them.
constexpr char kTitle = '\x06';    // white
constexpr char kLabel = '\x03';    // light cyan
constexpr char kCount = '\x01';    // yellow
constexpr char kFrame = '\x04';    // light blue
constexpr char kDayBar = '\x02';   // light green
constexpr char kHourBar = '\x05';  // light magenta
constexpr char kBlock = '\xdc';    // a lower half block, so bars stand apart
constexpr char kDoubleLine = '\xcd';
constexpr size_t kWidth = 79;
constexpr size_t kTimeBar = 60;   // the bars of the day and hour charts
constexpr size_t kUsageBar = 40;  // the bars of the busiest callers and nodes
constexpr size_t kUsageLabel = 24;
constexpr int kHours = 24;

// Gives nothing for a day the calendar lacks, such as 30 February. Code that dereferences the
// result unchecked, such as day_label, needs a day known to be real.
std::optional<sys_days> date_of(const Day& d) {
  const year_month_day date{year{d.year}, month{d.month}, day{d.day}};
  return date.ok() ? std::optional<sys_days>(sys_days{date}) : std::nullopt;
}

Day day_at(sys_days when) {
  const year_month_day date{when};
  return {int(date.year()), unsigned(date.month()), unsigned(date.day())};
}

// "Thu 12 Mar"
std::string day_label(const Day& d) {
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // c_encoding counts from Sunday as 0, the order of kWeekdays.
  const weekday w{*date_of(d)};
  char text[32];
  std::snprintf(text, sizeof text, "%s %02u %s", kWeekdays[w.c_encoding()], d.day,
                kMonths[d.month - 1]);
  return text;
}

// A real date, a logon in the day, and a logout in it or the next (BINLOG.WYX
// counts the hours of a call past midnight on from 24).
bool in_range(const calllog::CallRecord& r) {
  return date_of(day_of(r)) && r.login_hour < kHours && r.login_minute < 60 &&
         r.logout_hour < 2 * kHours && r.logout_minute < 60;
}

template <typename Key>
std::vector<std::pair<Key, Usage>> busiest_first(const std::map<Key, Usage>& usage) {
  std::vector<std::pair<Key, Usage>> sorted(usage.begin(), usage.end());
  // The map hands over its entries in key order and the sort is stable, so entries with equal
  // calls stay in key order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second.calls > b.second.calls; });
  return sorted;
}

// Every day from the first to the last, each with no calls yet.
void add_period_days(CallCounts& counts) {
  // An end is still missing when it was not given and no call was counted; there are then no days
  // to list.
  if (!counts.period.from || !counts.period.to) return;
  for (sys_days d = *date_of(*counts.period.from); d <= *date_of(*counts.period.to); d += days(1)) {
    counts.per_day.emplace(day_at(d), 0);
  }
}

size_t bar_length(int count, int most, size_t width) {
  if (count <= 0 || most <= 0) return 0;
  // Adding half of `most` rounds to the nearest column: 1 call of 8 at width 60 gives (60 + 4) / 8
  // = 8.
  const size_t length = (static_cast<size_t>(count) * width + static_cast<size_t>(most) / 2) /
                        static_cast<size_t>(most);
  // Keeps a small count visible: 1 call of 200 at width 60 rounds to 0 and is drawn as one block.
  return std::max<size_t>(length, 1);
}

std::string padded(std::string text, size_t width) {
  // resize also cuts a text longer than the width, so the column is exact either way.
  text.resize(width, ' ');
  return text;
}

std::string number(int64_t value, int width) {
  char text[32];
  // The width is a minimum: a number with more digits is printed in full and makes its row longer.
  std::snprintf(text, sizeof text, "%*lld", width, static_cast<long long>(value));
  return text;
}

std::string bar(char colour, int count, int most, size_t width) {
  return colour + padded(std::string(bar_length(count, most, width), kBlock), width);
}

// The bulletin as it is drawn: runs of the host's bytes, a caller's names
// apart from them.
class Drawing {
 public:
  void codes(const std::string& bytes) {
    // Host bytes join the last piece while that is of the same kind, so a new piece starts only
    // after a name or a cut mark.
    if (pieces_.empty() || pieces_.back().kind != StatsPiece::Kind::Codes) {
      pieces_.push_back({StatsPiece::Kind::Codes, ""});
    }
    pieces_.back().bytes += bytes;
  }
  // A name in `width` columns: cut with the cut mark when longer, padded when shorter.
  void name(const std::string& text, size_t width) {
    if (text.size() <= width) {
      pieces_.push_back({StatsPiece::Kind::Text, text});
      codes(std::string(width - text.size(), ' '));
      return;
    }
    // The cut mark takes the last column: a 30-byte name in 24 columns gives 23 bytes and the
    // mark.
    pieces_.push_back({StatsPiece::Kind::Text, text.substr(0, width - 1)});
    pieces_.push_back({StatsPiece::Kind::CutMark, ""});
  }
  std::vector<StatsPiece> take() { return std::move(pieces_); }

 private:
  std::vector<StatsPiece> pieces_;
};

// The row fills kWidth: 1 + 10 + 1 + 60 + 1 + 6 = 79 columns, the colour codes taking none. A
// change to one width has to be made up in another.
void time_row(Drawing& d, const std::string& label, char colour, int count, int most) {
  d.codes(std::string(1, kLabel) + " " + padded(label, 10) + " " +
          bar(colour, count, most, kTimeBar) + " " + kCount + number(count, 6) + "\n");
}

// Finishes a row whose label has taken 25 columns: 1 + 40 + 1 + 5 + 1 + 6 = 54 more make 79.
void usage_numbers(Drawing& d, const Usage& u, int most) {
  d.codes(" " + bar(kDayBar, u.calls, most, kUsageBar) + " " + kCount + number(u.calls, 5) + " " +
          number(u.minutes, 6) + "\n");
}

std::string section(const std::string& title, bool with_usage_heading) {
  const std::string heading = " " + title;
  if (!with_usage_heading) return std::string(1, kTitle) + heading + "\n";
  // The 12 columns held back are the length of the heading text, which puts "Calls" above the
  // five-digit column and ends "Min" at column 79.
  return std::string(1, kTitle) + padded(heading, kWidth - 12) + "Calls    Min\n";
}

std::string rule() {
  return std::string(1, kFrame) + std::string(kWidth, kDoubleLine) + "\n";
}

template <typename Map>
int most_of(const Map& counts) {
  // Stays 0 for an empty map, which bar_length takes as no bar.
  int most = 0;
  for (const auto& entry : counts)
    most = std::max(most, entry.second);
  return most;
}

std::string plural(int count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void heading(Drawing& d, const CallCounts& c) {
  d.codes(std::string(1, kTitle) + " " + period_title(c) + ": " + kCount +
          std::to_string(c.total.calls) + " calls, " + std::to_string(c.total.minutes) +
          " minutes\n");
  if (c.out_of_range > 0) {
    d.codes(std::string(1, kTitle) + " Left out: " + plural(c.out_of_range, "record", "records") +
            " whose date or time is out of range\n");
  }
  d.codes(rule());
}

void day_chart(Drawing& d, const CallCounts& c) {
  d.codes(section("Calls per day", false));
  const int most = most_of(c.per_day);
  for (const auto& [day, count] : c.per_day)
    time_row(d, day_label(day), kDayBar, count, most);
}

void hour_chart(Drawing& d, const CallCounts& c) {
  d.codes(section("Calls per hour of the day, by the logon", false));
  // The array has 24 entries whatever was counted, so there is an element to dereference.
  const int most = *std::max_element(c.per_hour.begin(), c.per_hour.end());
  for (int hour = 0; hour < kHours; ++hour) {
    char label[16];
    // Five blanks and "00:00" make the ten columns of the label, so time_row neither pads nor cuts
    // it.
    std::snprintf(label, sizeof label, "     %02d:00", hour);
    time_row(d, label, kHourBar, c.per_hour[static_cast<size_t>(hour)], most);
  }
}

void busiest_callers(Drawing& d, const CallCounts& c) {
  d.codes(section("Busiest callers", true));
  // The list is sorted, so its first entry has the most calls and gets the full bar.
  const int most = c.callers.empty() ? 0 : c.callers.front().second.calls;
  for (size_t i = 0; i < std::min(c.callers.size(), kBusiestCallers); ++i) {
    d.codes(std::string(1, kLabel) + " ");
    d.name(c.callers[i].first, kUsageLabel);
    usage_numbers(d, c.callers[i].second, most);
  }
}

void busiest_nodes(Drawing& d, const CallCounts& c) {
  d.codes(section("Busiest nodes", true));
  const int most = c.nodes.empty() ? 0 : c.nodes.front().second.calls;
  for (const auto& [node, usage] : c.nodes) {
    d.codes(std::string(1, kLabel) + " " + padded("Node " + std::to_string(node), kUsageLabel));
    usage_numbers(d, usage, most);
  }
}

}  // namespace

// `last` is one of the days: 7 days ending on 12 March start on 6 March. A count of 0 gives one
// day, as 1 does, and `last` must be a real date.
Period days_ending(const Day& last, unsigned count) {
  return {day_at(*date_of(last) - days(count > 0 ? count - 1 : 0)), last};
}

Day day_at_clock(sys_seconds when) {
  // floor goes to the earlier midnight before 1970 too, where a plain cast would round towards
  // zero.
  return day_at(floor<days>(when));
}

std::string period_title(const CallCounts& c) {
  // Without both ends there are no dates to name.
  if (!c.period.from || !c.period.to) return "Calls";
  return "Calls, " + day_text(*c.period.from) + " to " + day_text(*c.period.to);
}

void CallTally::add(const calllog::CallRecord& r) {
  // A baud of 0 tells a local logon. Tested first, so a local record that is not wanted is not
  // counted as out of range either.
  if (!local_ && r.baud.get() == 0) return;
  const Day day = day_of(r);
  if (!in_range(r)) {
    // A date that is not real cannot be placed in or outside the period, so it is counted as left
    // out; a real date with a bad time is counted only when its day is in the period.
    if (!date_of(day) || given_.holds(day)) ++out_of_range_;
    return;
  }
  if (!given_.holds(day)) return;
  // The first call sets both ends, and later ones only widen them. Records dropped above do not
  // move them.
  seen_.from = std::min(seen_.from.value_or(day), day);
  seen_.to = std::max(seen_.to.value_or(day), day);
  const int minutes = minutes_on_line(r);
  ++per_day_[day];
  ++per_hour_[r.login_hour];
  callers_.add(calllog::get_text(r.name), minutes);
  // The node and the total grow together, so the nodes' calls and minutes add up to the total.
  for (Usage* u : {&nodes_[r.node.get()], &total_}) {
    ++u->calls;
    u->minutes += minutes;
  }
}

CallCounts CallTally::counts() {
  CallCounts counts;
  // The ends are chosen separately, so a period with only a start given runs to the last day
  // counted.
  counts.period = {given_.from ? given_.from : seen_.from, given_.to ? given_.to : seen_.to};
  // Goes before the loop that sets the counted days, so a day without calls keeps its zero and its
  // row in the chart.
  add_period_days(counts);
  for (const auto& [day, count] : per_day_)
    counts.per_day[day] = count;
  counts.per_hour = per_hour_;
  counts.callers = callers_.busiest(kBusiestCallers);
  counts.nodes = busiest_first(nodes_);
  counts.total = total_;
  counts.out_of_range = out_of_range_;
  return counts;
}

std::vector<StatsPiece> draw_stats(const CallCounts& c) {
  Drawing d;
  heading(d, c);
  day_chart(d, c);
  d.codes("\n");
  hour_chart(d, c);
  d.codes("\n");
  busiest_callers(d, c);
  d.codes("\n");
  busiest_nodes(d, c);
  d.codes(rule());
  return d.take();
}

}  // namespace nodehost
