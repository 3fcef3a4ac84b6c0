// How nodehost reads its command line and ends: the exit statuses, a version
// flag on every subcommand, `nodehost help [SUBCOMMAND]`, and usage errors
// that name a mistyped subcommand or option and the nearest real one, then
// the help to run. Every misuse is found here, while the command line is
// parsed and before anything runs: conflicts and needs are declared to the
// parser, malformed values refused by their options' checks.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace nodehost {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // the command ran and failed (call: no record appended)
inline constexpr int kExitUsage = 2;   // the command line is wrong
// A call or hang-up whose record may be in the caller log or not: the host
// could neither make sure of it nor take it back out. A board that enters a
// call again only on kExitFailed never records it twice.
inline constexpr int kExitUnknown = 3;

inline constexpr char kExitStatusHelp[] =
    "Exit status: 0 the call's record is in BINLOG.WYX, flushed to the disk; 1 it is not there "
    "(nothing of it); 3 it may be there or not (a flush or an answer failed and the host could "
    "not take it back out); 2 the command line is wrong. Enter a call again only on 1.";
inline constexpr char kHangUpStatusHelp[] =
    "Exit status: the call's: 0 its record is in BINLOG.WYX, flushed to the disk; 1 it is not "
    "there, or nothing was done (no call on line, no answer before the call took the hang-up); "
    "3 it may be there or not (the call took the hang-up and gave no answer, or could not make "
    "sure of the record); 2 the command line is wrong.";

// Error lines cut what they quote, but a message of the command-line library
// may hold a whole hostile value.
inline constexpr size_t kMostMessage = 300;

// `-V`, `--version` on the program and on each of its subcommands.
void add_version_flags(CLI::App& app, const std::string& version);

// Every line of the help, given to `app` before its subcommands are added,
// fits in `columns`: a long text wraps under its first letter, a row of a
// list ("  auto      on a terminal ...") under its meaning.
void fit_help_in(CLI::App& app, size_t columns);

// `nodehost help [SUBCOMMAND]`, which prints the program's or the subcommand's help.
void add_help_command(CLI::App& app);

// `option` given without any of `others` is a usage error.
void needs_one_of(CLI::Option* option, const std::vector<const CLI::Option*>& others);

// Parses the command line. Empty when a subcommand is to run; otherwise the
// exit status, after the help, the version or a usage error was printed. A
// bare `nodehost` prints the usage on standard error, a usage error.
std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv);

}  // namespace nodehost
