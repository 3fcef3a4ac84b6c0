#include "nodehost/commands/stats_command.h"

#include <algorithm>
#include <sstream>

#include "nodehost/caller/caller_output.h"
#include "nodehost/commands/cli.h"
#include "nodehost/reports/sauce.h"
#include "nodehost/session/clock.h"

namespace nodehost {
namespace {

void show(const StatsOptions& o, const std::string& screen, const std::string& title,
          std::ostream& out) {
  CallerOutput output(chosen_form(o.output), out, title);
  output.write(screen);
}

std::string sauce_date() {
  const std::string today = format_timestamp(local_now());
  return today.substr(0, 4) + today.substr(5, 2) + today.substr(8, 2);
}

}  // namespace

void add_stats_command(CLI::App& app, StatsOptions& o) {
  CLI::App* stats = app.add_subcommand(
      "stats", "Draw a caller log's calls per day and hour and its busiest callers and nodes");
  stats->add_option("--sysdir", o.sysdir, "The folder that is the system directory")
      ->type_name("DIR")
      ->capture_default_str();
  stats->add_option("--file", o.file, "The caller log, in the system folder")
      ->type_name("NAME")
      ->capture_default_str()
      ->check(caller_log_name_check);
  add_day_option(*stats, "--from", o.period.from, "The period's first day [the log's first]");
  add_day_option(*stats, "--to", o.period.to, "The period's last day [the log's last]");
  check_period_order(*stats, o.period);
  add_output_option(*stats, o.output, "How the bulletin goes out");
  add_sauce_flag(*stats, o.sauce, o.output);
  stats->add_flag("--local", o.local, "Count local logons too");
}

int run_stats(const StatsOptions& o, std::ostream& out) {
  const CallerLog log = read_caller_log(system_folder(o.sysdir), o.file);
  const CallCounts counts = count_calls(log.records, o.period, o.local);
  const std::string screen = draw_stats(counts);
  if (!o.sauce) {
    show(o, screen, page_title(counts), out);
    return 0;
  }
  std::ostringstream bulletin;
  show(o, screen, page_title(counts), bulletin);
  out << ansi_bulletin(bulletin.str(), sauce_date(), "Calls");
  return 0;
}

}  // namespace nodehost
