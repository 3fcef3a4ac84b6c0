// `nodehost last`: the last calls across days, months and generations, newest
// first, in the viewer's own table (calllog/table_art.h: the same 79-column
// frame, colours and columns, the date in its column) with the totals of the
// calls shown. Unlike the viewer, which keeps to one day of BINLOG.WYX, it
// reads the log and its generations (generations.h) until it has its calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calllog/call_record.h"
#include "nodehost/caller/caller_output.h"
#include "nodehost/caller/page_pause.h"
#include "nodehost/reports/caller_log.h"
#include "nodehost/reports/generations.h"
#include "nodehost/reports/privacy.h"

namespace nodehost {

struct LastQuery {
  uint32_t count = 20;
  std::optional<uint16_t> node;
  std::optional<Day> since;  // no call of an earlier day
  bool show_local = false;   // local logons (no speed) count too
  Privacy privacy;           // the hidden callers are left out before counting
};

// The last `query.count` calls the query keeps, newest first.
std::vector<calllog::CallRecord> last_calls(const CallerHistory& history, const LastQuery& query);

// The web page's title: "Last callers, 10 Mar 2026 to 12 Mar 2026", the days
// of the oldest and the newest call shown (one when they are the same).
std::string last_calls_title(const std::vector<calllog::CallRecord>& calls);

// Draws the table of `calls` to `output`, each line counted by `pause`;
// stops where the reader chose to.
void show_last_calls(const std::vector<calllog::CallRecord>& calls, CallerOutput& output,
                     PagePause& pause);

}  // namespace nodehost
