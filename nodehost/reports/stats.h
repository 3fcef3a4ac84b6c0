// The statistics bulletin of a caller log: calls per day over the period and
// calls per hour of the day as bar charts, and the busiest callers and nodes,
// in 79 columns and the board's colours. An incomplete tail is no call, and
// local logons are left out unless asked for.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "calllog/call_record.h"
#include "nodehost/reports/caller_log.h"

namespace nodehost {

struct Usage {
  int calls = 0;
  int minutes = 0;
};

struct CallCounts {
  Period period;                   // the first and last day with a call, unless given
  std::map<Day, int> per_day;      // every day of the period
  std::array<int, 24> per_hour{};  // by the logon's hour
  std::vector<std::pair<std::string, Usage>> callers;  // CP437 names, busiest first
  std::vector<std::pair<uint16_t, Usage>> nodes;       // busiest first
  Usage total;
};

CallCounts count_calls(const std::vector<calllog::CallRecord>& records, const Period& period,
                       bool local);

// The bulletin's lines, in CP437 with the host's colour numbers.
std::string draw_stats(const CallCounts& counts);

// "Calls, 9 Mar 2026 to 12 Mar 2026", the web page's title.
std::string page_title(const CallCounts& counts);

}  // namespace nodehost
