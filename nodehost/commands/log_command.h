// `nodehost log`: the records of a caller log with every field, as a table or
// as JSON lines, and a word when the file ends in an incomplete record.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iosfwd>
#include <string>

namespace nodehost {

struct LogOptions {
  std::filesystem::path sysdir = "bbs";
  std::string file = "BINLOG.WYX";
  bool json = false;
};

void add_log_command(CLI::App& app, LogOptions& options);

// Throws HostError when the log cannot be read.
int run_log(const LogOptions& options, std::ostream& out, std::ostream& err);

}  // namespace nodehost
