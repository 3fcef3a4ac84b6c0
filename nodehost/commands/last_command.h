// `nodehost last [N]`: the last N calls (20 unless told) across days, months
// and the log's generations, newest first, in the viewer's table, in any of
// the caller's output forms and with the page pause on a terminal.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "nodehost/commands/output_choice.h"
#include "nodehost/reports/last_callers.h"

namespace nodehost {

struct LastOptions {
  std::filesystem::path sysdir = "bbs";
  std::string file = "BINLOG.WYX";
  LastQuery query;
  std::vector<std::string> hidden;  // UTF-8, as typed
  OutputChoice output;              // empty: auto
  bool sauce = false;
};

// Adds the options of `nodehost last` to its subcommand.
void add_last_command(CLI::App& command, LastOptions& options);

// Throws HostError when the log cannot be read.
int run_last(const LastOptions& options, std::ostream& out);

}  // namespace nodehost
