// `nodehost hangup`: the board's logoff event. It tells the node's call on
// line (call_line.h) to hang up, optionally with the drop file as the board
// wrote it at the logoff and the minutes on line, waits until the hang-up is
// done and exits with the call's status.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace nodehost {

struct HangUpOptions {
  std::filesystem::path sysdir = "bbs";
  uint16_t node = 1;
  std::filesystem::path drop_file;
  std::optional<uint16_t> minutes;
  uint16_t timeout = 60;  // seconds the hang-up's answer is waited for
};

// Adds the options of `nodehost hangup` to its subcommand.
void add_hangup_command(CLI::App& command, HangUpOptions& options);

// The call's status; throws HostError when the node has no call on line.
int run_hangup(const HangUpOptions& options);

}  // namespace nodehost
