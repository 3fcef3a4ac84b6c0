// `nodehost view`: one run of the viewer as the caller on one node, with the
// table in one of the output forms, the page pause and stop keys, and the
// node's local screen with its multitasker answers.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "nodehost/board/drop_file.h"
#include "nodehost/commands/cli.h"
#include "nodehost/commands/output_choice.h"
#include "nodehost/dos/multitasker.h"
#include "nodehost/reports/privacy.h"

namespace nodehost {

struct ViewOptions {
  NodeOptions host{"CALLVIEW"};
  OutputChoice output;  // empty: auto
  Multitasker multitasker = Multitasker::None;
  std::filesystem::path local_screen;
  std::optional<uint16_t> page_length;  // empty: the terminal's height, or 0
  std::optional<std::string> keys;
  std::optional<uint32_t> memory_limit;
  uint32_t pause_unit_ms = 1;
  bool show_local = false;
  std::filesystem::path door32;     // door mode: the drop file
  bool sauce = false;               // end an ansi bulletin with its SAUCE record
  std::filesystem::path drop_file;  // door mode: a drop file of any type (door.h)
  std::string drop_type;
  DropCharset drop_charset = DropCharset::Auto;
  bool telnet = false;                // speak telnet on standard input and output
  uint32_t idle_timeout = 300;        // door mode: seconds a caller may be idle; 0 for ever
  bool read_only = false;             // the plug-in creates and writes nothing
  Privacy privacy;                    // who and what the table leaves out
  const CLI::App* command = nullptr;  // what the command line gave
};

// Adds the options of `nodehost view` to its subcommand.
void add_view_command(CLI::App& command, ViewOptions& options);

// Runs the viewer with its table going to `out`; throws HostError for bad use.
int run_view(const ViewOptions& options, std::ostream& out);

}  // namespace nodehost
