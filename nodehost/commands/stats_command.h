// `nodehost stats`: a statistics bulletin from a caller log. Calls per day
// over the period and calls per hour of the day as bar charts, and the
// busiest callers and nodes, in 79 columns and the board's colours, in any of
// the caller's output forms: a terminal's, an .ANS bulletin, a web page. The
// log is read as the viewer reads it: an incomplete tail is no call, and
// local logons are left out unless asked for.
#pragma once

#include <CLI/CLI.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "nodehost/commands/caller_log.h"
#include "nodehost/commands/output_choice.h"

namespace nodehost {

struct StatsOptions {
  std::filesystem::path sysdir = "bbs";
  std::string file = "BINLOG.WYX";
  Period period;
  OutputChoice output;  // empty: auto
  bool sauce = false;
  bool local = false;
};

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

void add_stats_command(CLI::App& app, StatsOptions& options);

// Throws HostError when the log cannot be read.
int run_stats(const StatsOptions& options, std::ostream& out);

}  // namespace nodehost
