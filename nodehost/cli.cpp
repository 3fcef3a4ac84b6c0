/*
 * Turns option texts into checked values and gathers them into a SessionConfig and the plug-in's
 * arguments. add_node_options binds the options to a NodeOptions; after parsing, node_session
 * builds the session's settings from it and start_arguments the argument list. A text that cannot
 * be used ends in a HostError saying where it was given.
 */
#include "nodehost/cli.h"

#include <ctime>
#include <regex>

#include "nodehost/cp437.h"
#include "nodehost/host_error.h"

namespace nodehost {
namespace {

using namespace std::chrono;

struct LocalNow {
  year_month_day date;
  seconds time_of_day;
};

LocalNow local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // struct tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
  return {year_month_day{year{local.tm_year + 1900}, month{unsigned(local.tm_mon + 1)},
                         day{unsigned(local.tm_mday)}},
          hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec}};
}

year_month_day parse_date(const std::string& text) {
  static const std::regex form(R"((\d{4})-(\d{2})-(\d{2}))");
  std::smatch m;
  if (std::regex_match(text, m, form)) {
    const year_month_day date{year{std::stoi(m[1])}, month{unsigned(std::stoi(m[2]))},
                              day{unsigned(std::stoi(m[3]))}};
    // The pattern checks only digits; ok() turns away days the calendar lacks, such as 2023-02-30.
    if (date.ok()) return date;
  }
  throw HostError("--date: '" + text + "' is not a date YYYY-MM-DD");
}

seconds parse_time(const std::string& text) {
  static const std::regex form(R"((\d{2}):(\d{2}):(\d{2}))");
  std::smatch m;
  if (std::regex_match(text, m, form)) {
    const int h = std::stoi(m[1]), min = std::stoi(m[2]), s = std::stoi(m[3]);
    // 23:59:59 is the last time taken; 24:00:00 and a leap second's 60 are refused.
    if (h < 24 && min < 60 && s < 60) return hours{h} + minutes{min} + seconds{s};
  }
  throw HostError("--logon: '" + text + "' is not a time HH:MM:SS");
}

}  // namespace

Clock host_clock_at(const std::string& date, const std::string& time) {
  // One clock reading serves both defaults, so a date and a time both left out cannot fall on
  // different sides of midnight.
  const LocalNow now = local_now();
  const year_month_day day_of_call = date.empty() ? now.date : parse_date(date);
  const seconds time_of_day = time.empty() ? now.time_of_day : parse_time(time);
  // The local date goes into sys_days without conversion, so the result reads as local wall-clock
  // time, not UTC.
  return sys_days{day_of_call} + time_of_day;
}

std::filesystem::path system_folder(const std::filesystem::path& sysdir) {
  std::error_code error;
  // The error_code form returns false where the path cannot be examined, so that case gets the
  // HostError too instead of a filesystem_error.
  if (!std::filesystem::is_directory(sysdir, error)) {
    throw HostError("--sysdir: " + sysdir.string() + " is not a folder");
  }
  return sysdir;
}

void add_node_options(CLI::App& command, NodeOptions& o, const std::string& plugin,
                      const std::string& date_help) {
  command.add_option("--sysdir", o.sysdir, "The folder that is the system directory")
      ->capture_default_str();
  command.add_option("--dos-dir", o.dos_dir, "The system directory as the plug-ins see it")
      ->capture_default_str();
  add_number(command, "--node", o.node, "This node's number");
  command.add_option("--date", o.date, date_help + ", YYYY-MM-DD [today]");
  command.add_option("--log", o.log, "The host's log [NODEHOST.LOG in the system folder]");
  command.add_option("--module", o.module, "The plug-in module [" + plugin + " beside nodehost]");
  command.add_option("--as", o.as, "The name the plug-in is started under (its argv[0])")
      ->capture_default_str();
  command.add_option("args", o.args, "Arguments for the plug-in, after --");
}

SessionConfig node_session(const NodeOptions& o, const std::string& time) {
  SessionConfig config;
  config.sysdir = system_folder(o.sysdir);
  config.dos_dir = o.dos_dir;
  config.host_log = host_log_file(o.sysdir, o.log);
  config.node = o.node;
  config.logon = host_clock_at(o.date, time);
  return config;
}

std::string cp437_text(const std::string& option, const std::string& utf8, size_t most) {
  std::string error;
  const std::optional<std::string> text = utf8_to_cp437(utf8, &error);
  if (!text) throw HostError(option + ": " + error);
  // unsigned char keeps CP437 bytes from 0x80 up, such as 0x82 for é, from comparing as negative
  // where char is signed.
  for (unsigned char c : *text) {
    if (c < 0x20) throw HostError(option + ": control characters are not allowed");
  }
  // Length is counted in CP437 bytes, so é counts as one though it took two in UTF-8.
  if (text->size() > most) {
    throw HostError(option + ": '" + utf8 + "' is longer than " + std::to_string(most) +
                    " characters");
  }
  return *text;
}

std::vector<std::string> start_arguments(const NodeOptions& o) {
  constexpr size_t kMostArgument = 1024;
  std::vector<std::string> argv{cp437_text("--as", o.as, kMostArgument)};
  for (const std::string& arg : o.args)
    argv.push_back(cp437_text("argument", arg, kMostArgument));
  return argv;
}

std::filesystem::path host_log_file(const std::filesystem::path& sysdir,
                                    const std::filesystem::path& given) {
  // A relative given path is used as it stands, not joined to the system folder.
  return given.empty() ? sysdir / "NODEHOST.LOG" : given;
}

}  // namespace nodehost
