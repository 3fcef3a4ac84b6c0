/*
 * Runs the viewer module inside the test process and gathers what the run leaves behind, and
 * builds the call logs such runs read. A test makes records with call_on, stores them with
 * write_log in its folder, and hands that folder to run_viewer. There the session's settings come
 * first, then the module's run, then the leftover counts, and last the screen and files.
 */
#include "tests/viewer_run.h"

#include <sstream>

#include "callrec/recorder.h"
#include "nodehost/session/clock.h"
#include "nodehost/session/plugin_module.h"
#include "tests/session_config.h"
#include "tests/temp_dir.h"

namespace testing_support {

ViewerResult run_viewer(const std::filesystem::path& sysdir, const ViewerRun& run) {
  std::ostringstream screen;
  nodehost::ScriptedKeys keys(run.keys);
  nodehost::SessionConfig config = session_config(sysdir);
  config.dos_dir = run.dos_dir;
  config.node = run.node;
  config.logon = nodehost::host_clock_at(run.date, "12:00:00");
  config.memory_limit = run.memory_limit;
  config.output_form = run.form;
  config.caller_out = &screen;
  config.page_length = run.page_length;
  config.keys = &keys;
  config.multitasker = run.multitasker;
  config.local_screen_file = sysdir / "local-screen.txt";
  config.service_trace = run.service_trace;
  // Without this, a run that writes no local screen would return the text of an earlier run in the
  // same folder.
  std::filesystem::remove(config.local_screen_file);
  ViewerResult result;
  {
    // The session lives only in this block, so anything it writes while closing is there when the
    // outputs are read below.
    nodehost::Session session(config);
    if (run.date_bytes) session.set_date_bytes(*run.date_bytes);
    // Set before the start, so a fault can strike the viewer's very first file operation.
    session.files().faults() = run.faults;
    session.memory().refuse_request(run.refuse_memory_request);
    std::vector<std::string> argv{"CALLVIEW"};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    nodehost::PluginModule viewer(CALLVIEW_MODULE);
    viewer.start(session, argv);
    session.finish_run();
    result.blocks_left = session.memory().blocks_in_use();
    result.handles_left = session.files().open_handles();
    result.file_operations = session.files().faults().operations;
  }
  result.screen = screen.str();
  result.local_screen = read_file(config.local_screen_file);
  result.host_log = read_file(config.host_log);
  return result;
}

calllog::CallRecord call_on(uint8_t day, uint8_t hour, uint8_t minute, uint16_t minutes,
                            uint16_t node, int32_t baud, const char* name, const char* location) {
  calllog::CallRecord r = calllog::blank_record();
  r.day = day;
  r.month = 3;
  // Years count from 1900: 126 is 2026, matching the default run date.
  r.year = 126;
  r.login_hour = hour;
  r.login_minute = minute;
  const uint8_t logon[3] = {hour, minute, 0};
  const callrec::LogoutTime out = callrec::logout_time(logon, minutes);
  r.logout_hour = out.hour;
  r.logout_minute = out.minute;
  calllog::put_text(r.name, name);
  calllog::put_text(r.location, location);
  r.baud.set(baud);
  r.node.set(node);
  calllog::put_text(r.spare_tail, "");
  return r;
}

// Replaces any earlier log; records keep their order, and none gives an empty file.
void write_log(const std::filesystem::path& file, const std::vector<calllog::CallRecord>& records) {
  std::string log;
  for (const auto& r : records) {
    calllog::append_record(log, r);
  }
  write_file(file, log);
}

}  // namespace testing_support
