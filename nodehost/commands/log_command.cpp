#include "nodehost/commands/log_command.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>

#include "nodehost/commands/cli.h"
#include "nodehost/commands/output_choice.h"

namespace nodehost {
namespace {

using calllog::CallRecord;

bool is_kept(const LogOptions& o, const CallRecord& r) {
  const Day day = day_of(r);
  return (!o.date || *o.date == day) && o.period.holds(day) && (!o.node || *o.node == r.node.get());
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
  add_generations_option(*log, o.reach);
  add_rotate_command(*log, o.rotate, o.sysdir, o.file);
  log->require_subcommand(0, 1);
}

int run_log(const LogOptions& o, std::ostream& out, std::ostream& err) {
  if (o.rotate.chosen) return run_rotate(o.sysdir, o.file, o.rotate.rotate, out);
  Reach reach = o.reach;
  reach.from = o.date ? o.date : o.period.from;
  const CallerHistory log(system_folder(o.sysdir), o.file, reach);
  const auto kept = [&o](const CallRecord& r) { return is_kept(o, r); };
  const size_t first = o.last ? log.first_of_last(*o.last, kept) : 0;
  const LogStyle style = style_here();
  print_log_heading(o.form, style, out);
  log.visit_from(first, [&](size_t index, const CallRecord& r) {
    if (kept(r)) print_log_record(o.form, style, out, {static_cast<int32_t>(index), r});
  });
  if (log.current().tail_bytes() > 0) {
    const bool data_only = o.form == LogForm::Json || o.form == LogForm::Csv;
    const std::string tail = incomplete_tail_text(log.current());
    if (data_only) err << tail << '\n';
    if (!data_only) out << fitted_line(tail, style) << '\n';
  }
  return 0;
}

}  // namespace nodehost
