// `nodehost log`: the records of a caller log and its generations, one call a line in at most 100
// columns (or every field with --wide), as JSON lines or as CSV; filtered by
// day, period, node and the last so many, some callers and the locations
// left out; and a word when the file ends in an incomplete record, or holds a
// record of zero bytes (what a power cut leaves). With --follow, each record
// that lands after them as it lands, until interrupted. `--check` lists
// instead every damaged record of the caller log and every torn line of the
// host's log, and fails when there is any; `--repair` moves those records
// out to the side file beside the log.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "nodehost/commands/rotate_command.h"
#include "nodehost/reports/call_table.h"
#include "nodehost/reports/caller_log.h"
#include "nodehost/reports/privacy.h"

namespace nodehost {

struct LogOptions {
  std::filesystem::path sysdir = "bbs";
  std::string file = "BINLOG.WYX";
  LogForm form = LogForm::Table;
  std::optional<Day> date;
  Period period;
  std::optional<uint16_t> node;
  std::optional<uint32_t> last;
  Privacy privacy;
  bool follow = false;
  Reach reach;  // its `from` is the earliest day asked for
  RotateCommandOptions rotate;
  bool check = false;
  bool repair = false;
  bool connection_for_speed = false;
};

// Adds the options of `nodehost log` to its subcommand.
void add_log_command(CLI::App& command, LogOptions& options);

// Throws HostError when the log cannot be read; with `follow`, returns only
// then.
int run_log(const LogOptions& options, std::ostream& out, std::ostream& err);

}  // namespace nodehost
