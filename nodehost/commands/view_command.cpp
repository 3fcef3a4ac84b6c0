#include "nodehost/commands/view_command.h"

#include <unistd.h>

#include <iostream>
#include <sstream>

#include "nodehost/caller/cp437.h"
#include "nodehost/caller/terminal.h"
#include "nodehost/commands/cli.h"
#include "nodehost/commands/door32.h"
#include "nodehost/commands/sauce.h"
#include "nodehost/session/host_error.h"
#include "nodehost/session/plugin_module.h"
#include "nodehost/session/session.h"

namespace nodehost {
namespace {

constexpr char kViewerModule[] = "callview.so";
constexpr uint8_t kStatusAttribute = 0x70;  // black on light grey
constexpr int kDoorPageLength = 24;         // a caller's screen, less the prompt line

void show_status_line(LocalScreen& screen, uint16_t node) {
  const std::string status = " nodehost \xb3 node " + std::to_string(node) + " \xb3 caller on line";
  screen.put_text(0, LocalScreen::kRows - 1, std::string(LocalScreen::kColumns, ' '),
                  kStatusAttribute);
  screen.put_text(0, LocalScreen::kRows - 1, status, kStatusAttribute);
}

}  // namespace

void add_view_command(CLI::App& app, ViewOptions& o) {
  CLI::App* view =
      app.add_subcommand("view", "Run the last-callers viewer as the caller on one node");
  add_node_options(*view, o.host, kViewerModule, "Today's date for the host");
  view->add_option("--output", o.output, "utf8, ansi, text, cells or html")
      ->check(CLI::IsMember({"utf8", "ansi", "text", "cells", "html"}))
      ->capture_default_str();
  view->add_option("--multitasker", o.multitasker,
                   "What the probes answer as: none, general, windows, os2, desqview, topview, "
                   "taskview, doubledos")
      ->check(CLI::IsMember(
          {"none", "general", "windows", "os2", "desqview", "topview", "taskview", "doubledos"}))
      ->capture_default_str();
  view->add_option("--local-screen", o.local_screen,
                   "Append the 80x25 local screen to FILE at each pause and at the end [none]");
  add_optional_number(
      *view, "--page-length", o.page_length,
      "Lines per page, 0 never pauses [the terminal's height on a terminal, else 0]");
  view->add_option("--keys", o.keys,
                   "The caller's keys in order: at a pause Y/Enter/space go on, N/S stop, C goes "
                   "non-stop; between lines S stops and '.' is no key [the terminal's, else none]");
  add_optional_number(*view, "--memory-limit", o.memory_limit,
                      "Bytes the host's memory service hands out at most [no limit]");
  add_number(*view, "--pause-unit-ms", o.pause_unit_ms, "Milliseconds per count of host_pause");
  view->add_option("--door32", o.door32,
                   "Door mode: node, speed and emulation from this DOOR32.SYS; the caller on "
                   "standard input and output, CP437 with CRLF [off]");
  view->add_flag("--sauce", o.sauce, "With --output ansi: end the bulletin with a SAUCE record");
  view->add_flag("--show-local", o.show_local,
                 "Show the local screen on the terminal too, as on a local logon (utf8 and ansi)");
}

namespace {

// An .ANS bulletin: the table, then its SAUCE record.
int run_bulletin(const ViewOptions& o, std::ostream& out) {
  if (o.output != "ansi") throw HostError("--sauce: goes with --output ansi");
  ViewOptions table = o;
  table.sauce = false;
  std::ostringstream bulletin;
  const int result = run_view(table, bulletin);
  const std::string bytes = bulletin.str();
  size_t lines = 0;
  for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2)) {
    ++lines;
  }
  const std::string today = format_timestamp(host_clock_at(o.host.date, "00:00:00"));
  const std::string date = today.substr(0, 4) + today.substr(5, 2) + today.substr(8, 2);
  out << bytes << sauce_trailer(bytes.size(), static_cast<uint16_t>(lines), date, "Last callers");
  return result;
}

// Door mode takes the node, the speed and the emulation from the drop file,
// and the caller's keys from standard input.
void apply_drop_file(const ViewOptions& o, SessionConfig& config) {
  const DropFile drop = read_door32(o.door32);
  config.node = drop.node;
  config.baud = drop.baud;
  config.output_form = drop.emulation == 0 ? OutputForm::Ascii : OutputForm::Ansi;
  config.page_length = o.page_length.value_or(kDoorPageLength);
}

}  // namespace

int run_view(const ViewOptions& o, std::ostream& out) {
  if (o.sauce) {
    return run_bulletin(o, out);
  }
  ScriptedKeys scripted(o.keys.value_or(""));
  DescriptorKeys terminal(STDIN_FILENO);
  SessionConfig config = node_session(o.host, "");
  config.memory_limit = o.memory_limit;
  config.output_form = *output_form_named(o.output);
  config.caller_out = &out;
  config.page_length = o.page_length.value_or(terminal_page_length());
  config.multitasker = *multitasker_named(o.multitasker);
  config.pause_unit = std::chrono::milliseconds(o.pause_unit_ms);
  config.local_screen_file = o.local_screen;
  const bool door = !o.door32.empty();
  if (door) apply_drop_file(o, config);
  const bool caller_live = door || on_terminal();
  config.keys = o.keys || !caller_live ? static_cast<KeySource*>(&scripted) : &terminal;
  Session session(config);
  show_status_line(session.local_screen(), config.node);
  if (o.show_local && session.output().is_colour_terminal()) {
    session.local_screen().mirror_to(session.output().passthrough(),
                                     config.output_form == OutputForm::Utf8);
  }
  const std::vector<std::string> argv = start_arguments(o.host);
  PluginModule viewer(o.host.module.empty() ? find_module(kViewerModule) : o.host.module);
  viewer.start(session, argv);
  session.finish_run();
  return 0;
}

}  // namespace nodehost
