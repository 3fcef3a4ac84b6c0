/*
 * Lists the latest calls, either straight to the output or as an ANSI bulletin with a SAUCE
 * record. The parsed options become a query, the query picks calls from the log's history, and one
 * routine draws the table for both ways out. Only the direct way can pause; the bulletin is drawn
 * into memory first and then wrapped.
 */
#include "nodehost/commands/last_command.h"

#include <unistd.h>

#include <memory>
#include <sstream>

#include "nodehost/caller/caller_output.h"
#include "nodehost/caller/page_pause.h"
#include "nodehost/caller/terminal.h"
#include "nodehost/commands/cli.h"
#include "nodehost/reports/generations.h"
#include "nodehost/reports/sauce.h"
#include "nodehost/session/clock.h"

namespace nodehost {
namespace {

constexpr char kTitle[] = "Last callers";

// On a terminal the table pauses at each page, as the viewer's does.
void show(const LastOptions& o, const std::vector<calllog::CallRecord>& calls, std::ostream& out,
          bool paused) {
  CallerOutput output(chosen_form(o.output), out, last_calls_title(calls));
  // Zero means no paging, as for a bulletin or a form that is not for a terminal.
  const int page_length = paused && output.is_terminal_form() ? terminal_page_length() : 0;
  ScriptedKeys no_keys("");
  std::unique_ptr<DescriptorKeys> terminal_keys;
  // Standard input gets a key reader only when pages will pause; otherwise the empty script stands
  // in.
  if (page_length > 0) terminal_keys = std::make_unique<DescriptorKeys>(STDIN_FILENO);
  // The cast gives both branches one type. Both key sources are declared before the pause, so they
  // outlive it.
  KeySource& keys = terminal_keys ? static_cast<KeySource&>(*terminal_keys) : no_keys;
  PagePause pause(page_length, keys, output);
  show_last_calls(calls, output, pause);
}

std::string sauce_date() {
  // Cuts year, month and day out of the stamp without their separators: 2026-03-12 becomes
  // 20260312, the form SAUCE dates have.
  const std::string today = format_timestamp(local_now());
  return today.substr(0, 4) + today.substr(5, 2) + today.substr(8, 2);
}

}  // namespace

// The parser writes into `o` through references, so `o` must outlive the parse.
void add_last_command(CLI::App& command, LastOptions& o) {
  CLI::App* last = &command;
  last->add_option("N", o.query.count, "How many calls [20]")->type_name("");
  add_sysdir_option(*last, o.sysdir, "The folder that is the system directory");
  last->add_option("--file", o.file,
                   "The caller log: a name or DOS path in the system folder, or a path with a /")
      ->type_name("FILE")
      ->capture_default_str()
      ->check(caller_log_name_check);
  add_optional_number(*last, "--node", o.query.node, "Only the calls on this node");
  add_day_option(*last, "--since", o.query.since, "Only the calls of this day and later");
  last->add_option("--hide", o.hidden,
                   "Leave this caller's calls out before counting (the sysop's own); repeatable")
      ->type_name("NAME");
  last->add_flag("--show-local", o.query.show_local, "Count local logons too");
  add_output_option(*last, o.output, "How the table is shown");
  add_sauce_flag(*last, o.sauce, o.output);
}

int run_last(const LastOptions& o, std::ostream& out) {
  // A copy, because the options are const and the hidden names are added to the query's privacy.
  LastQuery query = o.query;
  for (const std::string& name : o.hidden)
    query.privacy.hide(name);
  const CallerHistory history(system_folder(o.sysdir), o.file,
                              {.generations = std::nullopt, .from = o.query.since});
  const std::vector<calllog::CallRecord> calls = last_calls(history, query);
  if (!o.sauce) {
    show(o, calls, out, true);
    return 0;
  }
  std::ostringstream bulletin;
  show(o, calls, bulletin, false);
  out << ansi_bulletin(bulletin.str(), sauce_date(), kTitle);
  return 0;
}

}  // namespace nodehost
