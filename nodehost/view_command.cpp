/*
 * Runs one viewer plug-in as the caller on a node. add_view_command ties the command line to a
 * ViewOptions, and after parsing run_view turns that into a SessionConfig, starts the module in a
 * session and ends the run. The option checks matter to run_view, which uses the named output form
 * and multitasker without testing that they were found.
 */
#include "nodehost/view_command.h"

#include <unistd.h>

#include <iostream>

#include "nodehost/cli.h"
#include "nodehost/cp437.h"
#include "nodehost/host_error.h"
#include "nodehost/plugin_module.h"
#include "nodehost/session.h"
#include "nodehost/terminal.h"

namespace nodehost {
namespace {

constexpr char kViewerModule[] = "callview.so";
constexpr uint8_t kStatusAttribute = 0x70;  // black on light grey

void show_status_line(LocalScreen& screen, uint16_t node) {
  // The space after each \xb3 also ends the escape: a hex digit right behind it would be read as
  // part of the character.
  const std::string status = " nodehost \xb3 node " + std::to_string(node) + " \xb3 caller on line";
  // Blanks the whole row first, so the bar reaches the right edge behind a shorter text.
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
                   "Append the 80x25 local screen to FILE at each pause and at the end");
  view->add_option("--page-length", o.page_length,
                   "Lines per page, 0 never pauses [the terminal's height on a terminal, else 0]")
      ->check(CLI::NonNegativeNumber);
  view->add_option("--keys", o.keys,
                   "The caller's keys in order: at a pause Y/Enter/space go on, N/S stop, C goes "
                   "non-stop; between lines S stops and '.' is no key");
  view->add_option("--memory-limit", o.memory_limit,
                   "Bytes the host's memory service hands out at most");
  add_number(*view, "--pause-unit-ms", o.pause_unit_ms, "Milliseconds per count of host_pause");
  view->add_flag("--show-local", o.show_local,
                 "Show the local screen on the terminal too, as on a local logon (utf8 and ansi)");
}

int run_view(const ViewOptions& o, std::ostream& out) {
  // Both key sources are declared before the session, which holds a plain pointer to one of them,
  // and so they outlive it.
  ScriptedKeys scripted(o.keys.value_or(""));
  DescriptorKeys terminal(STDIN_FILENO);
  SessionConfig config = node_session(o.host, "");
  config.memory_limit = o.memory_limit;
  config.output_form = *output_form_named(o.output);
  config.caller_out = &out;
  config.page_length = o.page_length.value_or(terminal_page_length());
  // A given --keys, even an empty one, beats the terminal; without it and off a terminal, the
  // empty script means no key is pressed.
  config.keys = o.keys || !on_terminal() ? static_cast<KeySource*>(&scripted) : &terminal;
  config.multitasker = *multitasker_named(o.multitasker);
  config.pause_unit = std::chrono::milliseconds(o.pause_unit_ms);
  config.local_screen_file = o.local_screen;
  Session session(config);
  show_status_line(session.local_screen(), o.host.node);
  // The mirror writes to the same stream as the caller's output, so forms not meant for a terminal
  // go without it.
  if (o.show_local && session.output().is_terminal_form()) {
    session.local_screen().mirror_to(out, config.output_form == OutputForm::Utf8);
  }
  const std::vector<std::string> argv = start_arguments(o.host);
  // Declared after the session, so the module object is destroyed while that session is still
  // current.
  PluginModule viewer(o.host.module.empty() ? find_module(kViewerModule) : o.host.module);
  viewer.start(session, argv);
  session.finish_run();
  return 0;
}

}  // namespace nodehost
