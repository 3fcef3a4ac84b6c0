#include "nodehost/commands/log_command.h"

#include <ostream>
#include <vector>

#include "nodehost/commands/cli.h"

namespace nodehost {
namespace {

using calllog::CallRecord;

bool is_kept(const LogOptions& o, const CallRecord& r) {
  const Day day = day_of(r);
  return (!o.date || *o.date == day) && o.period.holds(day) && (!o.node || *o.node == r.node.get());
}

std::vector<NumberedRecord> kept_records(const LogOptions& o, const CallerLog& log) {
  std::vector<NumberedRecord> kept;
  for (size_t i = 0; i < log.records.size(); ++i) {
    if (is_kept(o, log.records[i])) kept.push_back({static_cast<int32_t>(i), log.records[i]});
  }
  if (o.last && *o.last < kept.size()) kept.erase(kept.begin(), kept.end() - *o.last);
  return kept;
}

}  // namespace

void add_log_command(CLI::App& app, LogOptions& o) {
  CLI::App* log = app.add_subcommand("log", "List the records of a caller log, one call a line");
  log->add_option("--sysdir", o.sysdir, "The folder that is the system directory")
      ->type_name("DIR")
      ->capture_default_str();
  log->add_option("--file", o.file, "The caller log, in the system folder")
      ->type_name("NAME")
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
}

int run_log(const LogOptions& o, std::ostream& out, std::ostream& err) {
  const CallerLog log = read_caller_log(system_folder(o.sysdir), o.file);
  print_log_heading(o.form, out);
  for (const NumberedRecord& n : kept_records(o, log))
    print_log_record(o.form, out, n);
  if (log.tail_bytes > 0) {
    const bool data_only = o.form == LogForm::Json || o.form == LogForm::Csv;
    (data_only ? err : out) << incomplete_tail_text(log) << '\n';
  }
  return 0;
}

}  // namespace nodehost
