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
constexpr size_t kBusiestCallers = 10;
constexpr int kHours = 24;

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
  const weekday w{*date_of(d)};
  char text[32];
  std::snprintf(text, sizeof text, "%s %02u %s", kWeekdays[w.c_encoding()], d.day,
                kMonths[d.month - 1]);
  return text;
}

bool is_kept(const calllog::CallRecord& r, const Period& period, bool local) {
  return (local || r.baud.get() != 0) && date_of(day_of(r)) && period.holds(day_of(r));
}

// A name as the bulletin shows it: no byte that would change the colour or the line.
std::string shown_name(std::string_view cp437) {
  std::string name(cp437);
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return name;
}

template <typename Key>
std::vector<std::pair<Key, Usage>> busiest_first(const std::map<Key, Usage>& usage) {
  std::vector<std::pair<Key, Usage>> sorted(usage.begin(), usage.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second.calls > b.second.calls; });
  return sorted;
}

// Every day from the first to the last, each with no calls yet.
void add_period_days(CallCounts& counts) {
  if (!counts.period.from || !counts.period.to) return;
  for (sys_days d = *date_of(*counts.period.from); d <= *date_of(*counts.period.to); d += days(1)) {
    counts.per_day.emplace(day_at(d), 0);
  }
}

// The first and last day of the calls, where the options name none.
Period period_of(const std::vector<calllog::CallRecord>& kept, const Period& given) {
  Period period = given;
  for (const calllog::CallRecord& r : kept) {
    if (!given.from) period.from = std::min(period.from.value_or(day_of(r)), day_of(r));
    if (!given.to) period.to = std::max(period.to.value_or(day_of(r)), day_of(r));
  }
  return period;
}

size_t bar_length(int count, int most, size_t width) {
  if (count <= 0 || most <= 0) return 0;
  const size_t length = (static_cast<size_t>(count) * width + static_cast<size_t>(most) / 2) /
                        static_cast<size_t>(most);
  return std::max<size_t>(length, 1);
}

std::string padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string number(int value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%*d", width, value);
  return text;
}

std::string bar(char colour, int count, int most, size_t width) {
  return colour + padded(std::string(bar_length(count, most, width), kBlock), width);
}

std::string time_row(const std::string& label, char colour, int count, int most) {
  return std::string(1, kLabel) + " " + padded(label, 10) + " " +
         bar(colour, count, most, kTimeBar) + " " + kCount + number(count, 6) + "\n";
}

std::string usage_row(const std::string& label, const Usage& u, int most) {
  return std::string(1, kLabel) + " " + padded(label, kUsageLabel) + " " +
         bar(kDayBar, u.calls, most, kUsageBar) + " " + kCount + number(u.calls, 5) + " " +
         number(u.minutes, 6) + "\n";
}

std::string section(const std::string& title, bool with_usage_heading) {
  const std::string heading = " " + title;
  if (!with_usage_heading) return std::string(1, kTitle) + heading + "\n";
  return std::string(1, kTitle) + padded(heading, kWidth - 12) + "Calls    Min\n";
}

std::string rule() {
  return std::string(1, kFrame) + std::string(kWidth, kDoubleLine) + "\n";
}

template <typename Map>
int most_of(const Map& counts) {
  int most = 0;
  for (const auto& entry : counts)
    most = std::max(most, entry.second);
  return most;
}

std::string heading(const CallCounts& c) {
  const std::string period = c.period.from && c.period.to
                                 ? ", " + day_text(*c.period.from) + " to " + day_text(*c.period.to)
                                 : "";
  return std::string(1, kTitle) + " Calls" + period + ": " + kCount +
         std::to_string(c.total.calls) + " calls, " + std::to_string(c.total.minutes) +
         " minutes\n" + rule();
}

std::string day_chart(const CallCounts& c) {
  std::string lines = section("Calls per day", false);
  const int most = most_of(c.per_day);
  for (const auto& [day, count] : c.per_day)
    lines += time_row(day_label(day), kDayBar, count, most);
  return lines;
}

std::string hour_chart(const CallCounts& c) {
  std::string lines = section("Calls per hour of the day, by the logon", false);
  const int most = *std::max_element(c.per_hour.begin(), c.per_hour.end());
  for (int hour = 0; hour < kHours; ++hour) {
    char label[16];
    std::snprintf(label, sizeof label, "     %02d:00", hour);
    lines += time_row(label, kHourBar, c.per_hour[static_cast<size_t>(hour)], most);
  }
  return lines;
}

std::string busiest_callers(const CallCounts& c) {
  std::string lines = section("Busiest callers", true);
  const int most = c.callers.empty() ? 0 : c.callers.front().second.calls;
  for (size_t i = 0; i < std::min(c.callers.size(), kBusiestCallers); ++i) {
    lines += usage_row(c.callers[i].first, c.callers[i].second, most);
  }
  return lines;
}

std::string busiest_nodes(const CallCounts& c) {
  std::string lines = section("Busiest nodes", true);
  const int most = c.nodes.empty() ? 0 : c.nodes.front().second.calls;
  for (const auto& [node, usage] : c.nodes) {
    lines += usage_row("Node " + std::to_string(node), usage, most);
  }
  return lines;
}

}  // namespace

// "Calls, 9 Mar 2026 to 12 Mar 2026", the web page's title.
std::string page_title(const CallCounts& c) {
  if (!c.period.from || !c.period.to) return "Calls";
  const auto text = [](const Day& d) {
    return std::to_string(d.day) + day_label(d).substr(6) + " " + std::to_string(d.year);
  };
  return "Calls, " + text(*c.period.from) + " to " + text(*c.period.to);
}

CallCounts count_calls(const std::vector<calllog::CallRecord>& records, const Period& period,
                       bool local) {
  std::vector<calllog::CallRecord> kept;
  std::copy_if(records.begin(), records.end(), std::back_inserter(kept),
               [&](const calllog::CallRecord& r) { return is_kept(r, period, local); });
  CallCounts counts;
  counts.period = period_of(kept, period);
  add_period_days(counts);
  std::map<std::string, Usage> callers;
  std::map<uint16_t, Usage> nodes;
  for (const calllog::CallRecord& r : kept) {
    const int minutes = minutes_on_line(r);
    ++counts.per_day[day_of(r)];
    if (r.login_hour < kHours) ++counts.per_hour[r.login_hour];
    for (Usage* u :
         {&callers[shown_name(calllog::get_text(r.name))], &nodes[r.node.get()], &counts.total}) {
      ++u->calls;
      u->minutes += minutes;
    }
  }
  counts.callers = busiest_first(callers);
  counts.nodes = busiest_first(nodes);
  return counts;
}

std::string draw_stats(const CallCounts& c) {
  return heading(c) + day_chart(c) + "\n" + hour_chart(c) + "\n" + busiest_callers(c) + "\n" +
         busiest_nodes(c) + rule();
}

}  // namespace nodehost
