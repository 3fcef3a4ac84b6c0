#include "nodehost/commands/log_command.h"

#include <fcntl.h>
#include <ext/stdio_filebuf.h>

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "calllog/call_record.h"
#include "nodehost/caller/cp437.h"
#include "nodehost/commands/cli.h"
#include "nodehost/dos/beneath.h"
#include "nodehost/dos/dos_path.h"
#include "nodehost/dos/echo_text.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

using calllog::CallRecord;
using calllog::get_text;

std::string text_of(std::string_view cp437) {
  return cp437_to_utf8(cp437);
}

// A text field, padded with blanks to its most characters.
template <size_t N>
std::string column(const char (&field)[N]) {
  std::string text(get_text(field));
  text.resize(N - 1, ' ');
  return text_of(text);
}

std::string clock_text(uint8_t hour, uint8_t minute, uint8_t second) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", hour, minute, second);
  return text;
}

void print_heading(std::ostream& out) {
  char line[512];
  std::snprintf(line, sizeof line,
                "%6s %3s %3s %4s %-8s %-8s %-35s %-25s %-25s %11s %5s %11s %11s %5s %6s %10s "
                "%-35s %-44s\n",
                "#", "Day", "Mon", "Year", "Logon", "Logout", "Name", "Location", "UserText",
                "Baud", "Node", "KbDown", "KbUp", "Yells", "Word", "Flags", "SpareText",
                "SpareTail");
  out << line;
}

void print_row(std::ostream& out, int32_t index, const CallRecord& r) {
  char numbers[256];
  std::snprintf(numbers, sizeof numbers, "%11d %5u %11d %11d %5u 0x%04X 0x%08X", r.baud.get(),
                r.node.get(), r.kb_down.get(), r.kb_up.get(), r.yells.get(), r.user_word.get(),
                r.user_flags.get());
  char dates[64];
  std::snprintf(dates, sizeof dates, "%6d %3u %3u %4u", index, r.day, r.month, r.year);
  out << dates << ' ' << clock_text(r.login_hour, r.login_minute, r.login_second) << ' '
      << clock_text(r.logout_hour, r.logout_minute, r.logout_second) << ' ' << column(r.name) << ' '
      << column(r.location) << ' ' << column(r.user_text) << ' ' << numbers << ' '
      << column(r.spare_text) << ' ' << column(r.spare_tail) << '\n';
}

void print_json(std::ostream& out, int32_t index, const CallRecord& r) {
  nlohmann::ordered_json j;
  j["index"] = index;
  j["day"] = r.day;
  j["month"] = r.month;
  j["year"] = r.year;
  j["login_hour"] = r.login_hour;
  j["login_minute"] = r.login_minute;
  j["login_second"] = r.login_second;
  j["logout_hour"] = r.logout_hour;
  j["logout_minute"] = r.logout_minute;
  j["logout_second"] = r.logout_second;
  j["name"] = text_of(get_text(r.name));
  j["location"] = text_of(get_text(r.location));
  j["user_text"] = text_of(get_text(r.user_text));
  j["baud"] = r.baud.get();
  j["node"] = r.node.get();
  j["kb_down"] = r.kb_down.get();
  j["kb_up"] = r.kb_up.get();
  j["yells"] = r.yells.get();
  j["user_word"] = r.user_word.get();
  j["user_flags"] = r.user_flags.get();
  j["spare_text"] = text_of(get_text(r.spare_text));
  j["spare_tail"] = text_of(get_text(r.spare_tail));
  out << j.dump() << '\n';
}

std::filesystem::path log_path(const LogOptions& o) {
  const DosMount mount("C:\\", system_folder(o.sysdir));
  std::string error;
  const auto name = utf8_to_cp437(o.file, &error);
  const auto path = name ? mount.relative(*name) : std::nullopt;
  if (!path) {
    throw HostError("--file: " + echo(o.file) + " is not a file name in the system folder");
  }
  return *path;
}

}  // namespace

void add_log_command(CLI::App& app, LogOptions& o) {
  CLI::App* log = app.add_subcommand("log", "List the records of a caller log");
  log->add_option("--sysdir", o.sysdir, "The folder that is the system directory")
      ->capture_default_str();
  log->add_option("--file", o.file, "The caller log, in the system folder")->capture_default_str();
  log->add_flag("--json", o.json, "One JSON object per record instead of a table");
}

int run_log(const LogOptions& o, std::ostream& out, std::ostream& err) {
  const std::filesystem::path path = log_path(o);
  const Folder folder(o.sysdir);
  Opened file = folder.open(path, O_RDONLY);
  if (!file.ok()) {
    throw HostError("cannot read caller log " + printable((o.sysdir / path).string()) + ": " +
                    file.failure());
  }
  __gnu_cxx::stdio_filebuf<char> buffer(file.release(), std::ios::in | std::ios::binary);
  std::istream in(&buffer);
  if (!o.json) {
    print_heading(out);
  }
  calllog::RecordBytes bytes;
  int32_t index = 0;
  while (in.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
    const CallRecord record = calllog::from_bytes(bytes.data());
    o.json ? print_json(out, index, record) : print_row(out, index, record);
    ++index;
  }
  if (in.gcount() > 0) {
    (o.json ? err : out) << path.filename().string()
                         << " ends in an incomplete record: " << in.gcount() << " bytes after "
                         << index << " whole records\n";
  }
  return 0;
}

}  // namespace nodehost
