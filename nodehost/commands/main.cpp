// nodehost: the stand-in host. It loads the plug-ins as shared modules, serves
// them the host's services, and runs a call or the viewer, or lists a caller log.
#include <CLI/CLI.hpp>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "nodehost/commands/call_command.h"
#include "nodehost/commands/demo_command.h"
#include "nodehost/commands/hangup_command.h"
#include "nodehost/commands/last_command.h"
#include "nodehost/commands/log_command.h"
#include "nodehost/commands/serve_command.h"
#include "nodehost/commands/stats_command.h"
#include "nodehost/commands/usage.h"
#include "nodehost/commands/view_command.h"
#include "nodehost/common/echo_text.h"
#include "nodehost/common/error_lines.h"

namespace {

// Whether standard output is a pipe or socket that nobody reads any more.
bool reader_gone() {
  pollfd out{STDOUT_FILENO, 0, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

// A reader that went away (`nodehost demo | head`) ends every command as the
// kernel ends one that writes to it, whether or not the command ignored
// SIGPIPE to outlive a caller's line: quietly, by SIGPIPE.
[[noreturn]] void end_as_a_closed_pipe_does() {
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipe_signal, nullptr);
  std::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);
}

// What the command printed must all have gone out: a bulletin or a listing cut
// short (a full disk, a file size limit) fails the command, so that
// `... > NEW && mv NEW OLD` keeps the old file.
int with_output_sent(int status) {
  errno = 0;
  std::cout.flush();
  if (std::cout && std::fflush(stdout) == 0) return status;
  if (reader_gone()) end_as_a_closed_pipe_does();
  const char* reason = errno != 0 ? std::strerror(errno) : "some of it was not written";
  std::cerr << "nodehost: cannot write the output: " << reason << "\n";
  return nodehost::kExitFailed;
}

// A subcommand, named once: its summary, what adds its options, what runs it.
struct Subcommand {
  const char* name;
  const char* summary;
  std::function<void(CLI::App&)> add_options;
  std::function<int()> run;
};

// The subcommand a command line names: its first word that is no option, or
// for `help`, the word after it.
std::string_view named_subcommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.starts_with('-')) continue;
    if (word == "help" && i + 1 < argc) return argv[i + 1];
    return word;
  }
  return {};
}

int run_nodehost(int argc, char** argv) {
  // Each line on standard error in one write: many nodes started together
  // share it without mixing their lines.
  nodehost::ErrorLines error_lines(nodehost::ErrorLines::to_descriptor(STDERR_FILENO));
  const nodehost::StreamThrough errors_by_line(std::cerr, error_lines);
  // A write past the file size limit comes back short, for the file layer to cut back.
  signal(SIGXFSZ, SIG_IGN);
  // The caller's output leaves in the pieces the session makes (a page, or at
  // most a little over 16 KB): standard output holds a whole piece, so that
  // each goes out in one write.
  static char output_buffer[64 * 1024];
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  CLI::App app{"nodehost: a stand-in BBS host that runs the call recorder and viewer plug-ins",
               "nodehost"};
  app.require_subcommand(1);
  nodehost::fit_help_in(app, 79);
  nodehost::CallOptions call;
  nodehost::LogOptions log;
  nodehost::ViewOptions view;
  nodehost::DemoOptions demo;
  nodehost::HangUpOptions hangup;
  nodehost::StatsOptions stats;
  nodehost::LastOptions last;
  nodehost::ServeOptions serve;
  const Subcommand subcommands[] = {
      {"call", "Run one whole call on one node: logon, call, hang-up",
       [&](CLI::App& c) { nodehost::add_call_command(c, call); },
       [&] { return nodehost::run_call(call); }},
      {"log", "List the records of a caller log, one call a line",
       [&](CLI::App& c) { nodehost::add_log_command(c, log); },
       [&] { return nodehost::run_log(log, std::cout, std::cerr); }},
      {"view", "Run the last-callers viewer as the caller on one node",
       [&](CLI::App& c) { nodehost::add_view_command(c, view); },
       [&] { return nodehost::run_view(view, std::cout); }},
      {"demo", "Build a demo board of four nodes, record its calls, and show today's table",
       [&](CLI::App& c) { nodehost::add_demo_command(c, demo); },
       [&] { return nodehost::run_demo(demo, std::cout); }},
      {"hangup",
       "Hang up the node's call on line (a board's logoff event); exits 0 when the record was "
       "appended, also when the logoff's drop file could not be used (the call hangs up with "
       "the kilobyte totals of its logon, and a line says why)",
       [&](CLI::App& c) { nodehost::add_hangup_command(c, hangup); },
       [&] { return nodehost::run_hangup(hangup); }},
      {"stats", "Draw a caller log's calls per day and hour and its busiest callers and nodes",
       [&](CLI::App& c) { nodehost::add_stats_command(c, stats); },
       [&] { return nodehost::run_stats(stats, std::cout); }},
      {"last", "Draw the last calls across days, months and generations in the viewer's table",
       [&](CLI::App& c) { nodehost::add_last_command(c, last); },
       [&] { return nodehost::run_last(last, std::cout); }},
      {"serve",
       "Serve the board's last callers, who is on each node and its figures on the web, "
       "read-only",
       [&](CLI::App& c) { nodehost::add_serve_command(c, serve); },
       [&] { return nodehost::run_serve(serve); }},
  };
  // Only the subcommand the command line names gets its options: the others
  // are there by name, for the usage and for a mistyped name's nearest.
  const std::string_view named = named_subcommand(argc, argv);
  for (const Subcommand& s : subcommands) {
    CLI::App* command = app.add_subcommand(s.name, s.summary);
    if (named == s.name) s.add_options(*command);
  }
  nodehost::add_help_command(app);
  // After the subcommands, which would take it as their own.
  app.footer(
      "Each subcommand's --help says what it takes; man nodehost is the manual.\n"
      "Exit status: 0 done, 1 the run failed, 2 a usage error.");
  nodehost::add_version_flags(app, "nodehost " NODEHOST_VERSION);
  if (const std::optional<int> status = nodehost::parse_command_line(app, argc, argv)) {
    return with_output_sent(*status);  // the help, the version, or a usage error
  }
  const auto run_command = [&]() -> int {
    for (const Subcommand& s : subcommands) {
      if (app.got_subcommand(s.name)) return s.run();
    }
    throw std::logic_error("a command line that names no subcommand was taken");
  };
  try {
    return with_output_sent(run_command());
  } catch (const std::exception& e) {
    std::cerr << "nodehost: " << nodehost::printable(e.what(), nodehost::kMostMessage) << "\n";
    return nodehost::kExitFailed;
  }
}

}  // namespace

// What escapes the run (a failure while the command line is set up, or while
// a failure is told) still ends in one line and a failed status.
int main(int argc, char** argv) {
  try {
    return run_nodehost(argc, argv);
  } catch (...) {
    std::fputs("nodehost: the run failed past its own error handling\n", stderr);
    return nodehost::kExitFailed;
  }
}
