// Command-line pieces the subcommands share: whole-number options with their
// range in the error, the date and time options, and the system folder.
#pragma once

#include <CLI/CLI.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nodehost/common/echo_text.h"
#include "nodehost/common/numbers.h"
#include "nodehost/reports/caller_log.h"
#include "nodehost/session/session.h"

namespace nodehost {

// The value of a whole-number option; a text that is none is the option's error.
template <typename T>
T parsed_number(const std::string& name, const std::string& text) {
  const std::optional<T> value = parse_integer<T>(text);
  if (!value) {
    throw CLI::ValidationError(name, echo(text) + " is not " + integer_range_text<T>());
  }
  return *value;
}

template <typename T>
CLI::Option* add_number(CLI::App& app, const std::string& name, T& target,
                        const std::string& help) {
  auto* option = app.add_option_function<std::string>(
      name, [&target, name](const std::string& text) { target = parsed_number<T>(name, text); },
      help);
  return option->type_name("N")->default_str(std::to_string(target));
}

// A whole-number option that may be left out.
template <typename T>
CLI::Option* add_optional_number(CLI::App& app, const std::string& name, std::optional<T>& target,
                                 const std::string& help) {
  auto* option = app.add_option_function<std::string>(
      name, [&target, name](const std::string& text) { target = parsed_number<T>(name, text); },
      help);
  return option->type_name("N");
}

// Checks for CLI11: "" for a real date YYYY-MM-DD, a time HH:MM:SS, a DOS
// directory the plug-ins' paths fit beneath; else what is wrong with the text.
std::string date_check(const std::string& text);
std::string time_check(const std::string& text);
std::string dos_dir_check(const std::string& text);

// --sysdir DIR, from NODEHOST_SYSDIR where the command line gives none.
CLI::Option* add_sysdir_option(CLI::App& command, std::filesystem::path& sysdir,
                               const std::string& help);

// "" for minutes on line a record holds; else what is wrong (a text that is
// no number is left to the option's own parse).
std::string minutes_check(const std::string& text);

// The folder given to --sysdir; throws HostError when it is not a folder.
std::filesystem::path system_folder(const std::filesystem::path& sysdir);

// What every command that runs a plug-in on a node takes.
struct NodeOptions {
  explicit NodeOptions(std::string start_name) : as(std::move(start_name)) {}

  std::filesystem::path sysdir = "bbs";
  std::string dos_dir = "C:\\BBS\\";
  uint16_t node = 1;
  std::string date;  // YYYY-MM-DD; empty: today
  std::filesystem::path log;
  std::filesystem::path module;   // empty: the plug-in beside nodehost
  std::string as;                 // argv[0]
  std::vector<std::string> args;  // argv[1..]
};

// Adds the node options; `plugin` names the module file, `date_help` the date.
void add_node_options(CLI::App& command, NodeOptions& o, const std::string& plugin,
                      const std::string& date_help);

// The session settings of the node options, the host's clock at `time` of the date.
SessionConfig node_session(const NodeOptions& o, const std::string& time);

// argv for the plug-in, in CP437; throws HostError naming a text CP437 cannot hold.
std::vector<std::string> start_arguments(const NodeOptions& o);

// The most characters of an argument for the plug-in, its start name included.
inline constexpr size_t kMostArgument = 1024;

// "" when a UTF-8 text of the command line is at most `most` characters of
// CP437 and no control character; else what is wrong with it.
std::string cp437_problem(const std::string& utf8, size_t most);

// The check for CLI11 of an option that cp437_text takes.
inline std::function<std::string(const std::string&)> cp437_check(size_t most) {
  return [most](const std::string& utf8) { return cp437_problem(utf8, most); };
}

// A UTF-8 text of the command line in CP437, as cp437_check passed it;
// throws HostError naming the option for one it did not.
std::string cp437_text(const std::string& option, const std::string& utf8, size_t most);

// A YYYY-MM-DD option that must be a real date.
CLI::Option* add_day_option(CLI::App& command, const std::string& name, std::optional<Day>& day,
                            const std::string& help);

// A period whose --from comes after its --to is the command line's error.
void check_period_order(CLI::App& command, const Period& period);

}  // namespace nodehost
