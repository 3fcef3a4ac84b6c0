#include "nodehost/commands/log_command.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>
#include <thread>

#include "nodehost/commands/cli.h"
#include "nodehost/commands/output_choice.h"
#include "nodehost/commands/privacy_options.h"
#include "nodehost/common/echo_text.h"
#include "nodehost/reports/log_follower.h"
#include "nodehost/session/connection_line.h"

namespace nodehost {
namespace {

using calllog::CallRecord;

bool is_kept(const LogOptions& o, const CallRecord& r) {
  const Day day = day_of(r);
  return (!o.date || *o.date == day) && o.period.holds(day) &&
         (!o.node || *o.node == r.node.get()) && !o.privacy.hides(r);
}

// On a terminal the table fits its width, and in 7-bit ASCII under a locale
// that is not UTF-8; into a pipe it is the whole table in UTF-8.
LogStyle style_here() {
  const OutputSurroundings here = output_surroundings();
  LogStyle style;
  if (!here.terminal) return style;
  style.terminal = true;
  style.seven_bit = !here.utf8_locale;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    style.width = std::min<size_t>(size.ws_col, kFullTableWidth);
  }
  return style;
}

}  // namespace

void add_log_command(CLI::App& command, LogOptions& o) {
  CLI::App* log = &command;
  add_sysdir_option(*log, o.sysdir, "The folder that is the system directory");
  log->add_option("--file", o.file,
                  "The caller log: a name or DOS path in the system folder, or a path with a /")
      ->type_name("FILE")
      ->capture_default_str()
      ->check(caller_log_name_check);
  auto* wide = log->add_flag_callback(
      "--wide", [&o] { o.form = LogForm::Wide; }, "Every field of each record, as it is stored");
  auto* json = log->add_flag_callback(
      "--json", [&o] { o.form = LogForm::Json; },
      "One JSON object per record: its fields by name, with its \"date\"");
  auto* csv = log->add_flag_callback(
      "--csv", [&o] { o.form = LogForm::Csv; },
      "CSV as RFC 4180 writes it: a header row, then one row per record");
  wide->excludes(json, csv);
  json->excludes(csv);
  auto* date = add_day_option(*log, "--date", o.date, "Only the calls of this day");
  add_day_option(*log, "--from", o.period.from, "Only the calls of this day and later")
      ->excludes(date);
  add_day_option(*log, "--to", o.period.to, "Only the calls of this day and earlier")
      ->excludes(date);
  check_period_order(*log, o.period);
  add_optional_number(*log, "--node", o.node, "Only the calls on this node");
  add_optional_number(*log, "--last", o.last, "Only the last N of the calls kept");
  add_privacy_options(*log, o.privacy);
  log->add_flag("--connection", o.connection_for_speed,
                "In the table, how each call came in (Telnet, SSH, Local, Stdio) in place of its "
                "speed, where BINLOG.CON beside the log has it; a serial call keeps its speed")
      ->excludes(wide, json, csv);
  log->add_flag("--follow,-f", o.follow,
                "Then print each call that lands, as it lands, until interrupted; a log moved "
                "aside is read to its end, then the new file under its name");
}

namespace {

// How long a follower waits for the line of a call whose record it saw.
constexpr std::chrono::milliseconds kLineGrace{200};

// How each call came in, from BINLOG.CON beside the log: a log moved aside
// keeps its calls' lines there, and a line joins only its own record.
std::optional<ConnectionLog> connections_of(const CallerLog& log) {
  return ConnectionLog(log.folder());
}

const Connection* connection_of(const std::optional<ConnectionLog>& connections, size_t index,
                                const CallRecord& r) {
  if (!connections) return nullptr;
  std::array<uint8_t, calllog::kRecordSize> bytes{};
  std::memcpy(bytes.data(), &r, bytes.size());
  return connections->find(static_cast<uint32_t>(index), record_sum(bytes));
}

void print_kept(const LogOptions& o, const LogStyle& style, std::ostream& out,
                const std::optional<ConnectionLog>& connections, size_t index,
                const CallRecord& r) {
  if (is_kept(o, r)) {
    print_log_record(
        o.form, style, out,
        {static_cast<int32_t>(index), o.privacy.shown(r), connection_of(connections, index, r)});
  }
}

void print_log(const LogOptions& o, const CallerLog& log, const LogStyle& style, std::ostream& out,
               std::ostream& err) {
  const auto kept = [&o](const CallRecord& r) { return is_kept(o, r); };
  const size_t first = o.last ? log.first_of_last(*o.last, kept) : 0;
  print_log_heading(o.form, style, out);
  const std::optional<ConnectionLog> connections = connections_of(log);
  log.visit_from(first, [&](size_t index, const CallRecord& r) {
    print_kept(o, style, out, connections, index, r);
  });
  if (log.tail_bytes() > 0) {
    const bool data_only = o.form == LogForm::Json || o.form == LogForm::Csv;
    if (data_only) err << incomplete_tail_text(log) << '\n';
    if (!data_only) out << fitted_line(incomplete_tail_text(log), style) << '\n';
  }
}

// Each call is out the moment it lands: a pipe to a webhook gets it whole.
// Ends only when the output can take no more.
int follow_log(const LogOptions& o, LogFollower& follower, const LogStyle& style, std::ostream& out,
               std::ostream& err) {
  for (;;) {
    if (!out.flush()) {
      err << "nodehost: log --follow: the output takes no more\n";
      return 1;
    }
    follower.wait(LogFollower::kWatchedPoll);
    // Read again when calls landed; a call's line lands right after its
    // record, so a record without one gives it a moment, once a wake.
    std::optional<ConnectionLog> connections;
    bool read = false;
    bool waited = false;
    follower.visit_new([&](size_t index, const CallRecord& r) {
      if (!read && follower.log() != nullptr) connections = connections_of(*follower.log());
      read = true;
      if (connections && !connections->empty() && !waited &&
          connection_of(connections, index, r) == nullptr) {
        waited = true;
        std::this_thread::sleep_for(kLineGrace);
        connections = connections_of(*follower.log());
      }
      print_kept(o, style, out, connections, index, r);
    });
  }
}

}  // namespace

int run_log(const LogOptions& o, std::ostream& out, std::ostream& err) {
  LogStyle style = style_here();
  style.connection_for_speed = o.connection_for_speed;
  if (!o.follow) {
    const CallerLog log(system_folder(o.sysdir), o.file);
    print_log(o, log, style, out, err);
    return 0;
  }
  LogFollower follower(system_folder(o.sysdir), o.file);
  if (follower.log() != nullptr) {
    print_log(o, *follower.log(), style, out, err);
  } else {
    print_log_heading(o.form, style, out);
    err << "nodehost: " << printable(o.file)
        << " is not there yet; its calls follow as they land\n";
  }
  return follow_log(o, follower, style, out, err);
}

}  // namespace nodehost
