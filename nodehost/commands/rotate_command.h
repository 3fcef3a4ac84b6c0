// `nodehost log rotate`: moves the caller log aside to its next generation
// under its deny-all claim, so that no hang-up racing it is lost, doubled or
// torn; prunes the generations past --keep; and the --generations option of
// the commands that read the log and its generations as one.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iosfwd>
#include <string>

#include "nodehost/reports/generations.h"

namespace nodehost {

struct RotateCommandOptions {
  RotateOptions rotate;
  bool chosen = false;  // the command line named `rotate`
};

// Adds `rotate` to the `log` subcommand, with its own --sysdir and --file.
void add_rotate_command(CLI::App& log, RotateCommandOptions& options, std::filesystem::path& sysdir,
                        std::string& file);

// Throws HostError when the log cannot be rotated or pruned.
int run_rotate(const std::filesystem::path& sysdir, const std::string& file,
               const RotateOptions& options, std::ostream& out);

// --generations N|all: how many generations behind the log are read.
void add_generations_option(CLI::App& command, Reach& reach);

// "" for a size in bytes, with K, M or G for 1024s; else what is wrong.
std::string size_check(const std::string& text);

}  // namespace nodehost
