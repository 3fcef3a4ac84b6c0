// The statistics bulletin of a caller log: calls per day over the period and
// calls per hour of the day as bar charts, and the ten busiest callers and
// the nodes, in 79 columns and the board's colours. An incomplete tail is no
// call, local logons are left out unless asked for, and a record whose date
// or times are out of range is left out of every section and counted in the
// heading. The counts are taken a record at a time, in memory sized by the
// days and nodes counted; the callers' counts past a bound go to a temporary
// file (see CallerCounts).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calllog/call_record.h"
#include "nodehost/reports/caller_counts.h"
#include "nodehost/reports/caller_log.h"

namespace nodehost {

inline constexpr size_t kBusiestCallers = 10;

struct CallCounts {
  Period period;                   // as given; an end not given is the first or last call's day
  std::map<Day, int> per_day;      // every day of the period
  std::array<int, 24> per_hour{};  // by the logon's hour
  std::vector<std::pair<std::string, Usage>> callers;  // CP437 names, the ten busiest first
  std::vector<std::pair<uint16_t, Usage>> nodes;       // busiest first
  Usage total;
  int out_of_range = 0;  // records of the period left out for a date or time out of range
};

class CallTally {
 public:
  // `period`: the days counted, an end not given open; `local`: local logons too.
  CallTally(const Period& period, bool local) : given_(period), local_(local) {}
  // Both throw HostError when the callers' temporary file fails.
  void add(const calllog::CallRecord& record);
  CallCounts counts();

 private:
  Period given_;
  bool local_;
  Period seen_;  // the first and last day of a call counted
  std::map<Day, int> per_day_;
  std::array<int, 24> per_hour_{};
  CallerCounts callers_;
  std::map<uint16_t, Usage> nodes_;
  Usage total_;
  int out_of_range_ = 0;
};

// The `count` days that end on `last`.
Period days_ending(const Day& last, unsigned count);

// The host's day at `when`.
Day day_at_clock(std::chrono::sys_seconds when);

// A piece of the bulletin: the host's bytes with their colour codes and line
// ends, a caller's name as the record holds it, or the mark of a cut text.
struct StatsPiece {
  enum class Kind { Codes, Text, CutMark };
  Kind kind;
  std::string bytes;
};

// The bulletin, in CP437 with the host's colour numbers.
std::vector<StatsPiece> draw_stats(const CallCounts& counts);

// "Calls, 2026-03-09 to 2026-03-12", the web page's title and the heading's.
std::string period_title(const CallCounts& counts);

}  // namespace nodehost
