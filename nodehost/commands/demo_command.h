// `nodehost demo`: a demo board. It builds a system folder for four nodes,
// records a few dozen calls over today and the three days before through the
// real recorder (local logons, long names and locations, every speed class, a
// call over midnight, a caller whose download total fell, an alias caller),
// writes the host's own BINLOG.PB beside it, and shows today's table. The
// same seed and date build the same board.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "nodehost/commands/output_choice.h"

namespace nodehost {

struct DemoOptions {
  std::filesystem::path sysdir = "demo/bbs";
  std::string date;  // today of the demo; empty: today
  std::string time;  // the demo's clock, HH:MM; empty: now
  uint32_t seed = 1;
  bool fresh = false;
  OutputChoice output;  // empty: auto
};

// Adds the options of `nodehost demo` to its subcommand.
void add_demo_command(CLI::App& command, DemoOptions& options);

// Builds the board and shows its table on `out`; throws HostError when the
// folder holds something else than an earlier demo, or an earlier demo and
// `fresh` is not given.
int run_demo(const DemoOptions& options, std::ostream& out);

}  // namespace nodehost
