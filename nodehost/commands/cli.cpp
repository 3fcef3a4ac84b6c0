/*
 * Turns the text of the shared options into checked values in two stages. While CLI11 parses, the
 * check functions look at a text and hand back "" or the complaint that becomes the option's
 * error. Once a command runs, node_session and start_arguments test the DOS directory and the
 * plug-in's texts again and throw HostError, because options filled in by code, as run_demo does,
 * never met the parse checks. The add functions bind the caller's variables by reference, so those
 * must outlive the parse.
 */
#include "nodehost/commands/cli.h"

#include "nodehost/caller/cp437.h"
#include "nodehost/common/control_byte.h"
#include "nodehost/dos/beneath.h"
#include "nodehost/dos/dos_path.h"
#include "nodehost/dos/true_end.h"
#include "nodehost/session/call.h"
#include "nodehost/session/clock.h"
#include "nodehost/session/host_error.h"

namespace nodehost {

std::string date_check(const std::string& text) {
  return parse_date(text) ? "" : echo(text) + " is not a date YYYY-MM-DD";
}

std::string time_check(const std::string& text) {
  return parse_time(text) ? "" : echo(text) + " is not a time HH:MM:SS";
}

std::string dos_dir_check(const std::string& text) {
  try {
    // Built only for its constructor, which throws for a directory it rejects; the host folder
    // stays empty because this check is given none.
    const DosMount checked(text, {});
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

CLI::Option* add_sysdir_option(CLI::App& command, std::filesystem::path& sysdir,
                               const std::string& help) {
  // capture_default_str copies the value sysdir holds now into the help, so a command's own
  // default must be set before this call.
  return command.add_option("--sysdir", sysdir, help)
      ->envname("NODEHOST_SYSDIR")
      ->type_name("DIR")
      ->capture_default_str();
}

std::string minutes_check(const std::string& text) {
  // Read as 32 bits, so that 70000, too large for the 16-bit minutes of CallOptions, is still a
  // number here and is compared with the limit.
  const auto minutes = parse_integer<uint32_t>(text);
  if (!minutes || *minutes <= kMostMinutesOnLine) return "";
  return echo(text) + " is more than " + std::to_string(kMostMinutesOnLine) +
         ", the most minutes a record holds";
}

// A folder that is not there is not a folder; one that cannot be asked (a
// network folder whose client or server is gone) says why.
std::filesystem::path system_folder(const std::filesystem::path& sysdir) {
  const int error = check_folder(sysdir);
  if (error == 0) return sysdir;
  // A folder that cannot be looked at (a dead mount, a disk failing) is said as such.
  const bool unknown = error != ENOENT && error != ENOTDIR;
  throw HostError("--sysdir: " + echo(sysdir.string()) +
                  (unknown ? ": " + error_text(error) : " is not a folder"));
}

void add_node_options(CLI::App& command, NodeOptions& o, const std::string& plugin,
                      const std::string& date_help) {
  add_sysdir_option(command, o.sysdir, "The folder that is the system directory");
  command
      .add_option("--dos-dir", o.dos_dir,
                  "The system directory as the plug-ins see it, at most " +
                      std::to_string(kMostDosDir) + " characters with the drive")
      ->capture_default_str()
      ->check(dos_dir_check);
  add_number(command, "--node", o.node, "This node's number");
  command.add_option("--date", o.date, date_help + " [today]")
      ->type_name("YYYY-MM-DD")
      ->check(date_check);
  command.add_option("--log", o.log, "The host's log [NODEHOST.LOG in the system folder]")
      ->type_name("FILE");
  command.add_option("--module", o.module, "The plug-in module [" + plugin + " beside nodehost]")
      ->type_name("FILE");
  // The check is the one cp437_text repeats in start_arguments, so a text that passes here also
  // converts when the plug-in is started.
  command.add_option("--as", o.as, "The name the plug-in is started under (its argv[0])")
      ->type_name("NAME")
      ->capture_default_str()
      ->check(cp437_check(kMostArgument));
  command.add_option("args", o.args, "Arguments for the plug-in, after --")
      ->check(cp437_check(kMostArgument));
}

SessionConfig node_session(const NodeOptions& o, const std::string& time) {
  SessionConfig config;
  config.sysdir = system_folder(o.sysdir);
  config.dos_dir = o.dos_dir;
  try {
    // The parse check had no host folder to go with the DOS directory; here both are tested
    // together, after system_folder has accepted the first.
    const DosMount checked(o.dos_dir, config.sysdir);
  } catch (const std::invalid_argument& e) {
    throw HostError(std::string("--dos-dir: ") + e.what());
  }
  config.host_log = o.log;
  config.node = o.node;
  config.logon = host_clock_at(o.date, time);
  return config;
}

// Converts first and measures afterwards, so `most` counts CP437 characters and not UTF-8 bytes:
// "é" is two bytes in UTF-8 but counts as one. A text of exactly `most` characters passes.
std::string cp437_problem(const std::string& utf8, size_t most) {
  std::string error;
  const std::optional<std::string> text = utf8_to_cp437(utf8, &error);
  if (!text) return error;
  for (unsigned char c : *text) {
    if (is_control_byte(c)) return "control characters are not allowed";
  }
  if (text->size() > most) {
    return echo(utf8) + " is longer than " + std::to_string(most) + " characters";
  }
  return "";
}

std::string cp437_text(const std::string& option, const std::string& utf8, size_t most) {
  const std::string problem = cp437_problem(utf8, most);
  if (!problem.empty()) throw HostError(option + ": " + problem);
  // The dereference relies on the check above: cp437_problem has already converted this same text,
  // so the second conversion has a value and needs no error string.
  return *utf8_to_cp437(utf8, nullptr);
}

std::vector<std::string> start_arguments(const NodeOptions& o) {
  std::vector<std::string> argv{cp437_text("--as", o.as, kMostArgument)};
  for (const std::string& arg : o.args)
    argv.push_back(cp437_text("argument", arg, kMostArgument));
  return argv;
}

CLI::Option* add_day_option(CLI::App& command, const std::string& name, std::optional<Day>& day,
                            const std::string& help) {
  // Runs during the parse and only when the option is given, so `day` stays empty for an option
  // left out.
  const auto take = [&day, name](const std::string& text) {
    const auto date = parse_date(text);
    if (!date) throw CLI::ValidationError(name, echo(text) + " is not a date YYYY-MM-DD");
    day = Day{int(date->year()), unsigned(date->month()), unsigned(date->day())};
  };
  return command.add_option_function<std::string>(name, take, help)->type_name("YYYY-MM-DD");
}

void check_period_order(CLI::App& command, const Period& period) {
  // Runs after the command's options are parsed, so --from and --to may come in either order. A
  // period open at one end passes, and so does a single day with both ends equal. CLI11 keeps one
  // such callback per command: setting another on the same command replaces this one.
  command.parse_complete_callback([&period] {
    if (period.from && period.to && *period.to < *period.from) {
      throw CLI::ValidationError("--from", "'" + day_text(*period.from) + "' is after --to '" +
                                               day_text(*period.to) + "'");
    }
  });
}

}  // namespace nodehost
