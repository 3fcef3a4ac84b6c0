// `nodehost stats`: a statistics bulletin from a caller log. Calls per day
// over the period (the 30 days ending today unless asked otherwise) and calls per hour of the day
// as bar charts, and the busiest callers and nodes, in 79 columns and the board's colours, in any
// of the caller's output forms: a terminal's, an .ANS bulletin, a web page. The log is read as the
// viewer reads it: an incomplete tail is no call, and local logons are left out unless asked for.
#pragma once

#include <CLI/CLI.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "nodehost/commands/output_choice.h"
#include "nodehost/reports/caller_log.h"
#include "nodehost/reports/generations.h"
#include "nodehost/reports/privacy.h"

namespace nodehost {

struct StatsOptions {
  std::filesystem::path sysdir = "bbs";
  std::string file = "BINLOG.WYX";
  Period period;
  uint32_t days = 30;   // the period's length when --from is not given
  bool all = false;     // the whole log
  OutputChoice output;  // empty: auto
  bool sauce = false;
  bool local = false;
  Privacy privacy;  // the hidden callers are not counted
  Reach reach;      // its `from` is the period's first day
};

// Adds the options of `nodehost stats` to its subcommand.
void add_stats_command(CLI::App& command, StatsOptions& options);

// Throws HostError when the log cannot be read.
int run_stats(const StatsOptions& options, std::ostream& out);

}  // namespace nodehost
