#include "nodehost/commands/view_command.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>

#include "nodehost/board/door.h"
#include "nodehost/board/drop_file.h"
#include "nodehost/board/node_status.h"
#include "nodehost/caller/terminal.h"
#include "nodehost/commands/board_options.h"
#include "nodehost/commands/choice.h"
#include "nodehost/commands/cli.h"
#include "nodehost/commands/plugin_arguments.h"
#include "nodehost/commands/privacy_options.h"
#include "nodehost/commands/usage.h"
#include "nodehost/reports/sauce.h"
#include "nodehost/reports/shown_logs.h"
#include "nodehost/reports/view_title.h"
#include "nodehost/session/file_report.h"
#include "nodehost/session/host_error.h"
#include "nodehost/session/plugin_module.h"
#include "nodehost/session/session.h"

namespace nodehost {
namespace {

constexpr char kViewerModule[] = "callview.so";
constexpr uint8_t kStatusAttribute = 0x70;  // black on light grey
constexpr int kDoorPageLength = 24;         // a caller's screen of 25 lines, less the prompt line

void show_status_line(LocalScreen& screen, uint16_t node) {
  const std::string status = " nodehost \xb3 node " + std::to_string(node) + " \xb3 caller on line";
  screen.put_text(0, LocalScreen::kRows - 1, std::string(LocalScreen::kColumns, ' '),
                  kStatusAttribute);
  screen.put_text(0, LocalScreen::kRows - 1, status, kStatusAttribute);
}

}  // namespace

namespace {

// A caller on a door's line reads a terminal form, with the page pause's
// prompt; the text, cells and html forms are for files and pages.
void refuse_files_forms_in_door_mode(CLI::App& view, const ViewOptions& o) {
  view.parse_complete_callback([&o] {
    const bool door = !o.door32.empty() || !o.drop_file.empty();
    if (door && o.output && !is_terminal_form(*o.output)) {
      throw CLI::ValidationError(
          "--output",
          "in door mode goes with auto, utf8, ansi, ascii or mono: a caller's line "
          "takes a terminal form");
    }
  });
}

}  // namespace

void add_view_command(CLI::App& command, ViewOptions& o) {
  CLI::App* view = &command;
  add_node_options(*view, o.host, kViewerModule, "Today's date for the host");
  add_output_option(*view, o.output,
                    "How the table goes out (in door mode, unless given: the drop file's "
                    "emulation; auto there asks the caller's terminal)");
  add_choice(*view, "--multitasker", o.multitasker, choices_of<Multitasker>(kMultitaskers),
             "What the multitasker probes answer as", "none");
  view->add_option("--local-screen", o.local_screen,
                   "Append the 80x25 local screen to FILE at each pause and at the end [none]")
      ->type_name("FILE");
  add_optional_number(*view, "--page-length", o.page_length,
                      "Screen lines per page, 0 never pauses [the terminal's height on a terminal "
                      "in a form with the "
                      "prompt, else 0]");
  view->add_option("--keys", o.keys,
                   "The caller's keys in order: at a pause Y/Enter/space go on, N/S stop, C goes "
                   "non-stop; between lines S stops and '.' is no key [the terminal's, else none]");
  add_optional_number(*view, "--memory-limit", o.memory_limit,
                      "Bytes the host's memory service hands out at most, and a block per 16 "
                      "of them [655360: the 640 KB of a DOS machine]");
  add_number(*view, "--pause-unit-ms", o.pause_unit_ms,
             "Milliseconds per count of host_pause [1 while the local screen is shown, else 0]")
      ->default_str("");
  CLI::Option* door32 =
      view->add_option("--door32", o.door32,
                       "Door mode: node, speed and emulation from this DOOR32.SYS; the caller on "
                       "standard input and output, or the socket it names [off]")
          ->type_name("FILE");
  add_sauce_flag(*view, o.sauce, o.output);
  view->add_flag("--show-local", o.show_local,
                 "Show the local screen on the terminal too, as on a local logon (utf8 and ansi)");
  CLI::Option* drop_file = add_drop_file_options(*view, o.drop_file, o.drop_type,
                                                 "door mode, with node, speed and emulation");
  needs_one_of(add_drop_charset_option(*view, o.drop_charset), {drop_file, door32});
  door32->excludes(drop_file);
  needs_one_of(view->add_flag("--telnet", o.telnet,
                              "Door mode: speak telnet on standard input and output (always on "
                              "DOOR32.SYS's socket)"),
               {drop_file, door32});
  needs_one_of(view->add_flag("--no-ask", o.no_ask,
                              "Door mode: a terminal that does not say which characters it "
                              "shows gets CP437, the caller is not asked"),
               {drop_file, door32});
  needs_one_of(add_number(*view, "--idle-timeout", o.idle_timeout,
                          "Door mode: seconds the caller may type no answer at a pause, or take "
                          "nothing of the output, before taken as gone; 0 waits for ever"),
               {drop_file, door32});
  view->add_flag("--read-only", o.read_only,
                 "The viewer creates and writes nothing [on with --output html and --sauce]");
  add_privacy_options(*view, o.privacy);
  view->footer(
      "A run writes the node's activity file USERDOES.<node> in the system folder, except with "
      "--read-only, --output html, --sauce, --hide or --no-locations, which leave the board "
      "untouched; the last two draw the table from a copy of the log without what they leave "
      "out, and are not for door mode.\n\n" +
      std::string(kViewerArgumentsHelp));
  refuse_files_forms_in_door_mode(*view, o);
  o.command = view;
}

namespace {

int draw_table(const ViewOptions& o, std::ostream& out);

// An .ANS bulletin: the table, then its SAUCE record; nothing when the table fails.
int run_bulletin(const ViewOptions& o, std::ostream& out) {
  ViewOptions table = o;
  table.sauce = false;
  table.read_only = true;
  std::ostringstream bulletin;
  const int result = draw_table(table, bulletin);
  if (result != kExitDone) return result;
  const std::string today = format_timestamp(host_clock_at(o.host.date, "00:00:00"));
  const std::string date = today.substr(0, 4) + today.substr(5, 2) + today.substr(8, 2);
  out << ansi_bulletin(bulletin.str(), date, "Last callers");
  return result;
}

DropFile read_door_drop_file(const ViewOptions& o) {
  if (!o.door32.empty()) {
    return read_named_drop_file("--door32", o.door32, DropType::Door32, o.drop_charset);
  }
  return read_named_drop_file("--drop-file", o.drop_file,
                              drop_type_of(o.drop_file, drop_type_named(o.drop_type)),
                              o.drop_charset);
}

// Door mode takes the node, the speed, the emulation and the screen's length
// from the drop file where the command line does not give them, and talks to
// the caller on the door's line.
std::unique_ptr<DoorLine> open_door(const ViewOptions& o, SessionConfig& config) {
  const DropFile drop = read_door_drop_file(o);
  if (!option_given(o.command, "--node")) {
    if (!drop.node) throw HostError(printable(drop.file.string()) + ": gives no node; give --node");
    config.node = *drop.node;
  }
  config.baud = drop.local ? 0 : drop.baud;
  const OutputChoice* output = option_given(o.command, "--output") ? &o.output : nullptr;
  const std::optional<OutputForm> known = door_form_without_asking(output, drop);
  const bool eight_bit = !known || *known != OutputForm::Ascii;
  auto line = std::make_unique<DoorLine>(
      drop, o.telnet, eight_bit,
      caller_deadlines(o.idle_timeout, drop, std::chrono::steady_clock::now()));
  config.output_form = door_output_form(output, drop, *line, !o.no_ask);
  config.caller_out = &line->out();
  const int otherwise = drop.screen_length ? std::max(*drop.screen_length - 1, 0) : kDoorPageLength;
  config.page_length = line->page_length(o.page_length, otherwise);
  return line;
}

// Pages of `lines` screen lines, wrapped at the terminal's width where there is one.
PageLength local_pages_of(int lines) {
  return PageLength(std::function<PageSize()>([lines] {
    return PageSize{lines, terminal_page_size().columns};
  }));
}

// The note for a terminal narrower than the table.
std::string local_window_note() {
  const std::optional<WindowSize> window = terminal_window();
  return window ? narrow_window_note(window->columns) : "";
}

bool door_mode(const ViewOptions& o) {
  return !o.door32.empty() || !o.drop_file.empty();
}

bool keeps_private(const ViewOptions& o) {
  return !o.privacy.hides_nobody() || o.privacy.hides_locations();
}

// While the door runs, the node shows its caller to every machine that
// shares the folder, unless the run is to write nothing.
std::unique_ptr<NodeStatusFile> leave_door_status(const ViewOptions& o, uint16_t node) {
  if (o.read_only) return nullptr;
  const DropFile drop = read_door_drop_file(o);
  return std::make_unique<NodeStatusFile>(system_folder(o.host.sysdir), node, NodeWork::Door,
                                          NodeCaller{drop.name, drop.alias, drop.location});
}

// The options that go together only one way: one drop file at most, and
// --telnet only with one.
void check_view_options(const ViewOptions& o) {
  if (!o.door32.empty() && !o.drop_file.empty()) {
    throw HostError("--door32 and --drop-file: give one drop file");
  }
  if (o.telnet && !door_mode(o)) throw HostError("--telnet: goes with a drop file (door mode)");
  if (keeps_private(o) && door_mode(o)) {
    throw HostError(
        "--hide and --no-locations: not in door mode, where the caller sees the table as the "
        "viewer draws it from the board's log");
  }
}

// The viewer reads a copy of the logs without what the sysop keeps out, in a
// folder of its own, where its activity file lands too: the board's folder
// is left untouched. A board without a log is read as it is, and is said to
// have none.
std::unique_ptr<ShownLogs> shown_logs_in_place(const ViewOptions& o, SessionConfig& config) {
  if (!keeps_private(o)) return nullptr;
  auto shown = std::make_unique<ShownLogs>(config.sysdir, o.privacy);
  if (!shown->holds_a_log()) return nullptr;
  if (config.host_log.empty()) config.host_log = config.sysdir / "NODEHOST.LOG";
  config.sysdir = shown->folder();
  return shown;
}

}  // namespace

int run_view(const ViewOptions& o, std::ostream& out) {
  check_view_options(o);
  if (o.sauce) {
    return run_bulletin(o, out);
  }
  // A page or a file a cron job moves over the last good one is written
  // whole or not at all: a run that fails leaves nothing to move.
  const bool to_a_file = !door_mode(o) && !on_terminal() &&
                         (o.read_only || (o.output && *o.output == OutputForm::Html));
  if (!to_a_file) return draw_table(o, out);
  std::ostringstream page;
  const int result = draw_table(o, page);
  if (result == kExitDone) out << page.str();
  return result;
}

namespace {

int draw_table(const ViewOptions& o, std::ostream& out) {
  ScriptedKeys scripted(o.keys.value_or(""));
  DescriptorKeys terminal(STDIN_FILENO);
  SessionConfig config = node_session(o.host, "");
  config.memory_limit = o.memory_limit;
  config.output_form = chosen_form(o.output);
  config.caller_out = &out;
  config.page_title = viewer_page_title(o.host.args, config.logon);
  // Only a form that shows the prompt pauses unasked: a pause the caller cannot see waits unseen.
  config.page_length = o.page_length ? local_pages_of(*o.page_length)
                       : is_terminal_form(config.output_form)
                           ? PageLength(std::function<PageSize()>(terminal_page_size))
                           : PageLength(0);
  config.multitasker = o.multitasker;
  config.local_screen_file = o.local_screen;
  const bool door = door_mode(o);
  const std::unique_ptr<DoorLine> line = door ? open_door(o, config) : nullptr;
  const std::unique_ptr<NodeStatusFile> on_line =
      door ? leave_door_status(o, config.node) : nullptr;
  const bool caller_live = door || on_terminal();
  KeySource* live_keys = line ? static_cast<KeySource*>(&line->keys()) : &terminal;
  config.keys = o.keys || !caller_live ? &scripted : live_keys;
  config.read_only = o.read_only || config.output_form == OutputForm::Html;
  const std::unique_ptr<ShownLogs> shown = shown_logs_in_place(o, config);
  const bool local_shown = o.show_local && (config.output_form == OutputForm::Utf8 ||
                                            config.output_form == OutputForm::Ansi);
  // The notice box's pause is for the sysop's eyes: without the local screen it takes no time.
  const bool pause_lasts = local_shown || option_given(o.command, "--pause-unit-ms");
  config.pause_unit = std::chrono::milliseconds(pause_lasts ? o.pause_unit_ms : 0);
  Session session(config);
  session.output().note_after_clear(line ? line->narrow_window_note() : local_window_note());
  show_status_line(session.local_screen(), config.node);
  if (local_shown) {
    session.local_screen().mirror_to(session.output().passthrough(),
                                     config.output_form == OutputForm::Utf8);
  }
  const std::vector<std::string> argv = start_arguments(o.host);
  PluginModule viewer(o.host.module.empty() ? find_module(kViewerModule) : o.host.module);
  viewer.start(session, argv);
  session.finish_run();
  // A caller sees nothing, as the viewer wants; a bulletin or page of no table fails.
  const bool undrawn = report_undrawn_table(session, std::cerr);
  const bool unread = report_unread_caller_log(session, std::cerr);
  if (!config.read_only) report_unwritten_activity(session, std::cerr);
  return (undrawn || unread) && config.read_only ? kExitFailed : kExitDone;
}

}  // namespace

}  // namespace nodehost
