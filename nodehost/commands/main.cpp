// nodehost: the stand-in host. It loads the plug-ins as shared modules, serves
// them the host's services, and runs a call or the viewer, or lists a caller log.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "nodehost/commands/call_command.h"
#include "nodehost/commands/demo_command.h"
#include "nodehost/commands/log_command.h"
#include "nodehost/commands/view_command.h"
#include "nodehost/session/host_error.h"

int main(int argc, char** argv) {
  // The caller's output leaves in the pieces the session makes (a page, or at
  // most a little over 16 KB): standard output holds a whole piece, so that
  // each goes out in one write.
  static char output_buffer[64 * 1024];
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  CLI::App app{"nodehost: a stand-in BBS host that runs the call recorder and viewer plug-ins"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "nodehost " NODEHOST_VERSION);
  nodehost::CallOptions call;
  nodehost::LogOptions log;
  nodehost::ViewOptions view;
  nodehost::DemoOptions demo;
  nodehost::add_call_command(app, call);
  nodehost::add_log_command(app, log);
  nodehost::add_view_command(app, view);
  nodehost::add_demo_command(app, demo);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "nodehost: " << e.what() << "\n";
    return 2;
  }
  try {
    if (app.got_subcommand("call")) {
      return nodehost::run_call(call);
    }
    if (app.got_subcommand("view")) {
      return nodehost::run_view(view, std::cout);
    }
    if (app.got_subcommand("demo")) {
      return nodehost::run_demo(demo, std::cout);
    }
    return nodehost::run_log(log, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "nodehost: " << e.what() << "\n";
    return 2;
  }
}
