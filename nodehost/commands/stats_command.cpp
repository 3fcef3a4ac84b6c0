/*
 * Draws a bulletin of statistics from a caller log. run_stats passes the log once through a
 * CallTally, has the counts drawn as pieces, and sends these through a CallerOutput. Without
 * --sauce they go straight to the caller, paused by the page on a terminal; with it they are
 * gathered in a string first, so that the record can be added to the finished bulletin.
 */
#include "nodehost/commands/stats_command.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "nodehost/caller/caller_output.h"
#include "nodehost/caller/page_pause.h"
#include "nodehost/caller/terminal.h"
#include "nodehost/commands/cli.h"
#include "nodehost/commands/privacy_options.h"
#include "nodehost/reports/sauce.h"
#include "nodehost/reports/stats.h"
#include "nodehost/session/clock.h"

namespace nodehost {
namespace {

// Inclusive: days_check takes 100000 and refuses 100001, and 0 as well.
constexpr uint32_t kMostDays = 100000;

// "" for a period's length the statistics take; else what is wrong.
std::string days_check(const std::string& text) {
  const std::optional<uint32_t> days = parse_integer<uint32_t>(text);
  if (days && *days >= 1 && *days <= kMostDays) return "";
  return echo(text) + " is not a number of days from 1 to " + std::to_string(kMostDays);
}

// Writes the bulletin a line at a time, each counted by the page pause;
// false when the reader chose to stop.
bool write_pieces(const std::vector<StatsPiece>& pieces, CallerOutput& output, PagePause& pause) {
  pause.prepare_stop_test();
  pause.prepare_line_count();
  // Text and cut marks go out whole and are not counted as lines. Codes are cut after each line
  // break: "ab\ncd" writes "ab\n", counts one line, then writes "cd" uncounted. A stop leaves the
  // rest of the pieces unwritten.
  for (const StatsPiece& piece : pieces) {
    if (piece.kind == StatsPiece::Kind::Text) output.write_text(piece.bytes);
    if (piece.kind == StatsPiece::Kind::CutMark) output.write_cut_mark();
    if (piece.kind != StatsPiece::Kind::Codes) continue;
    std::string_view rest = piece.bytes;
    for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
      output.write(rest.substr(0, end + 1));
      rest.remove_prefix(end + 1);
      if (!pause.count_line() || pause.stop_requested()) return false;
    }
    output.write(rest);
  }
  return true;
}

// On a terminal the bulletin pauses at each page, as the viewer's table does.
void show(const StatsOptions& o, const std::vector<StatsPiece>& pieces, const std::string& title,
          std::ostream& out, bool paused) {
  CallerOutput output(chosen_form(o.output), out, title);
  // The length stays 0 unless pausing was asked for and the form is one for terminals; standard
  // input is then not used for keys.
  const int page_length = paused && output.is_terminal_form() ? terminal_page_length() : 0;
  ScriptedKeys no_keys("");
  std::unique_ptr<DescriptorKeys> terminal_keys;
  if (page_length > 0) terminal_keys = std::make_unique<DescriptorKeys>(STDIN_FILENO);
  // Both key sources are declared before the pause that refers to them, so they are destroyed
  // after it.
  KeySource& keys = terminal_keys ? static_cast<KeySource&>(*terminal_keys) : no_keys;
  PagePause pause(page_length, keys, output);
  // The result is dropped on purpose: a reader who stops early has not made the command fail.
  write_pieces(pieces, output, pause);
}

// Picks year, month and day by position and leaves out the separators, as SAUCE wants its date: a
// timestamp starting 2031-04-09 gives 20310409.
std::string sauce_date() {
  const std::string today = format_timestamp(local_now());
  return today.substr(0, 4) + today.substr(5, 2) + today.substr(8, 2);
}

// The days counted: the whole log with --all; else --from to --to, the days
// before --to when --from is not given, and today when --to is not.
Period counted_period(const StatsOptions& o) {
  if (o.all) return {};
  const Day last = o.period.to.value_or(day_at_clock(local_now()));
  // --days cannot be given beside --from, so o.days holds just its default here and is not looked
  // at.
  if (o.period.from) return {o.period.from, last};
  return days_ending(last, o.days);
}

}  // namespace

void add_stats_command(CLI::App& command, StatsOptions& o) {
  CLI::App* stats = &command;
  add_sysdir_option(*stats, o.sysdir, "The folder that is the system directory");
  stats
      ->add_option("--file", o.file,
                   "The caller log: a name or DOS path in the system folder, or a path with a /")
      ->type_name("FILE")
      ->capture_default_str()
      ->check(caller_log_name_check);
  // The option pointers are kept so that the exclusions below can name them.
  auto* from = add_day_option(*stats, "--from", o.period.from,
                              "The period's first day [the --days days ending on --to]");
  auto* to = add_day_option(*stats, "--to", o.period.to, "The period's last day [today]");
  check_period_order(*stats, o.period);
  auto* days = add_number(*stats, "--days", o.days, "The period's length in days, ending on --to");
  days->check(days_check, "", "")->excludes(from);
  // counted_period looks at no other period option once --all is set; the exclusions make such a
  // mix a usage error, where it would otherwise be ignored without a word.
  stats->add_flag("--all", o.all, "The whole log, from its first call to its last")
      ->excludes(from, to, days);
  add_output_option(*stats, o.output, "How the bulletin goes out");
  add_sauce_flag(*stats, o.sauce, o.output);
  stats->add_flag("--local", o.local, "Count local logons too");
  add_privacy_options(*stats, o.privacy);
}

int run_stats(const StatsOptions& o, std::ostream& out) {
  const CallerLog log(system_folder(o.sysdir), o.file);
  CallTally tally(counted_period(o), o.local);
  // Hidden callers are dropped before the tally sees them, so they are missing from the totals as
  // well as from the lists of names.
  log.visit_from(0, [&](size_t, const calllog::CallRecord& r) {
    if (!o.privacy.hides(r)) tally.add(r);
  });
  const CallCounts counts = tally.counts();
  const std::vector<StatsPiece> pieces = draw_stats(counts);
  if (!o.sauce) {
    show(o, pieces, period_title(counts), out, true);
    return 0;
  }
  // ansi_bulletin needs the whole text at once. Pausing is off, since a page prompt would become
  // part of the bulletin.
  std::ostringstream bulletin;
  show(o, pieces, period_title(counts), bulletin, false);
  out << ansi_bulletin(bulletin.str(), sauce_date(), "Calls");
  return 0;
}

}  // namespace nodehost
