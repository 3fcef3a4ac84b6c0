/*
 * Builds the demo board by planning calls from a clock and a seed, then passing each one to
 * run_call as a filled CallOptions. The host's log is written from the same plan, and run_view
 * shows the table of the demo's day.
 */
#include "nodehost/commands/demo_command.h"

#include <chrono>
#include <string>
#include <vector>

#include "nodehost/commands/call_command.h"
#include "nodehost/commands/cli.h"
#include "nodehost/commands/view_command.h"
#include "nodehost/common/echo_text.h"
#include "nodehost/demo/demo_board.h"
#include "nodehost/session/clock.h"

namespace nodehost {
namespace {

// Records the call through the real recorder, as `nodehost call` runs it.
void record(const std::filesystem::path& sysdir, const DemoCall& c) {
  CallOptions o;
  // One stamp gives both texts: "2024-03-05 23:58:00" is cut into the date "2024-03-05" and, past
  // the space at index 10, the time "23:58:00".
  const std::string stamp = format_timestamp(c.logon);  // "YYYY-MM-DD HH:MM:SS"
  o.host.sysdir = sysdir;
  o.host.node = c.node;
  o.host.date = stamp.substr(0, 10);
  o.logon = stamp.substr(11);
  // by_alias decides the start name here and the user flags below; an alias call carries both.
  o.host.as = c.by_alias ? "CALLREC5" : "CALLREC";
  o.minutes = c.minutes;
  o.baud = c.baud;
  o.caller.name = c.caller->name;
  o.caller.alias = c.caller->alias;
  o.caller.location = c.caller->location;
  o.caller.user_flags = c.by_alias ? 0x800 : 0;
  o.caller.kb_down_total = 2000;
  o.caller.kb_up_total = 100;
  o.download = c.download;
  o.upload = c.upload;
  o.yells = c.yells;
  run_call(o);
}

}  // namespace

void add_demo_command(CLI::App& command, DemoOptions& o) {
  CLI::App* demo = &command;
  add_sysdir_option(*demo, o.sysdir, "The folder for the demo board");
  demo->add_option("--date", o.date, "The demo's today [today]")
      ->type_name("YYYY-MM-DD")
      ->check(date_check);
  demo->add_option("--time", o.time,
                   "The demo's clock: today's calls end before it; the same seed, date and "
                   "time build the same board [now]")
      ->type_name("HH:MM")
      ->check([](const std::string& text) {
        // Adding the seconds lets parse_time judge the text: "14:30" is tested as "14:30:00",
        // while "14:30:15" becomes "14:30:15:00" and is refused.
        return parse_time(text + ":00") ? "" : echo(text) + " is not a time HH:MM";
      });
  add_number(*demo, "--seed", o.seed, "Seed of the calls");
  demo->add_flag("--fresh", o.fresh, "Build anew over an earlier demo board in the folder");
  add_output_option(*demo, o.output, "How the table is shown");
}

int run_demo(const DemoOptions& o, std::ostream& out) {
  const Clock clock = demo_clock(o.date, o.time);
  const auto today = std::chrono::floor<std::chrono::days>(clock);
  // Must come before the first record: it throws for a folder that is not to be built over, and
  // nothing has been written by then.
  prepare_demo_folder(o.sysdir, o.fresh);
  const std::vector<DemoCall> calls = plan_demo_calls(clock, o.seed);
  // A HostError from a call is not caught here, so it ends the demo before the log and the table.
  for (const DemoCall& c : calls)
    record(o.sysdir, c);
  write_host_log(o.sysdir, calls);
  ViewOptions view;
  view.host.sysdir = o.sysdir;
  // `today` is the clock cut down to midnight, and the first ten characters of its stamp are the
  // date the table is asked for.
  view.host.date = format_timestamp(today).substr(0, 10);
  view.host.args = {"0", "L"};
  view.output = o.output;
  view.page_length = 0;
  view.keys = "";
  return run_view(view, out);
}

}  // namespace nodehost
