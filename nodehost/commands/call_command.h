// `nodehost call`: one whole call on one node. The recorder is started at the
// logon under a chosen name, the call changes what the options say (minutes on
// line, kilobytes moved, yells, the guarded word), and the caller hangs up.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nodehost/board/drop_file.h"
#include "nodehost/commands/cli.h"
#include "nodehost/session/call.h"
#include "nodehost/session/connection_line.h"
#include "nodehost/session/file_report.h"

namespace nodehost {

struct CallOptions {
  NodeOptions host{"CALLREC"};
  std::string logon;  // HH:MM:SS; empty: now
  uint16_t minutes = 0;
  int32_t baud = 0;
  // The caller at the logon as the command line gives it: its texts in UTF-8,
  // made CP437 for the user record when the call starts.
  CallerAtLogon caller;
  int32_t download = 0;
  int32_t upload = 0;
  uint16_t yells = 0;
  std::optional<uint16_t> guarded_during;
  uint32_t share_retry_ms = 10000;
  bool json = false;
  bool wait_hang_up = false;
  std::filesystem::path drop_file;  // the board's drop file (board_call.h)
  std::string drop_type;
  DropCharset drop_charset = DropCharset::Auto;
  // How the caller came in as the options and the drop file tell; the rest is
  // found at the start of the call.
  ConnectionClues connection;
  const CLI::App* command = nullptr;  // what the command line gave
};

// Adds the options of `nodehost call` to its subcommand.
void add_call_command(CLI::App& command, CallOptions& options);

// Runs the call; throws HostError for bad use of the command.
int run_call(const CallOptions& options);

// The exit status that says what became of a call's record: kExitDone when
// kept, kExitFailed when not there, kExitUnknown when it may be either.
int exit_status_of(Recorded recorded);

}  // namespace nodehost
