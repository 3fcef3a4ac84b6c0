/*
 * Turns what the session's file services remember about each file into one-line messages that
 * start with the node's number. A file is looked up by its DOS path, and most reasons come from
 * one shared helper that reads the failure text out of that file's history. Nothing is retried or
 * repaired here. The verdict follows from what the histories hold at the time of the call, so a
 * call made before the plug-in's file work has ended would judge it too early.
 */
#include "nodehost/session/file_report.h"

#include "calllog/call_record.h"
#include "nodehost/common/echo_text.h"

namespace nodehost {
namespace {

std::string dos_path(Session& session, const char* name) {
  // No separator is put in between, so dos_dir() has to end with its own.
  return session.mount().dos_dir() + name;
}

std::string node_text(Session& session) {
  return "node " + std::to_string(session.variables()->node_number) + ": ";
}

// "bbs/BINLOG.WYX: why" for a file that failed, and was there unless
// `even_missing`; else empty.
std::string failure_of(Session& session, const std::string& path, bool even_missing = false) {
  const FileHistory* history = session.files().history(path);
  // A file without a history has no failure to tell. One that was merely missing counts only on
  // request, so that a viewer's second candidate log can be absent without being blamed.
  if (history == nullptr || history->failure.empty() || (history->missing && !even_missing)) {
    return "";
  }
  return printable(session.files().shown_name(path)) + ": " + history->failure;
}

// One line when the viewer could open no caller log; whether it said so.
bool report_unopened_caller_log(Session& session, std::ostream& err) {
  const std::string wyx = dos_path(session, calllog::kRecorderLogName);
  const std::string pb = dos_path(session, calllog::kHostLogName);
  for (const std::string& log : {wyx, pb}) {
    const FileHistory* history = session.files().history(log);
    // One opened log is enough, whatever became of the other.
    if (history && history->opened) return false;
  }
  // The recorder's log is asked first, so its failure hides one of the host's log. Missing files
  // give no reason here, and two of them fall through to the text below.
  std::string why = failure_of(session, wyx);
  if (why.empty()) why = failure_of(session, pb);
  if (why.empty()) {
    why = "neither " + printable(session.files().shown_name(wyx)) + " nor " +
          printable(session.files().shown_name(pb)) + " exists";
  }
  err << "nodehost: " << node_text(session)
      << "no caller log opened, the caller saw nothing: " << why << "\n";
  return true;
}

}  // namespace

CallOutcome recorded_call(Session& session) {
  const std::string log = dos_path(session, calllog::kRecorderLogName);
  const FileHistory* history = session.files().history(log);
  // Only a last write of exactly one record's size counts as whole; a short one does not.
  const bool whole = history && history->last_write == calllog::kRecordSize;
  if (whole && history->settled) return {Recorded::Kept, ""};
  std::string why = failure_of(session, log, true);
  if (why.empty()) {
    why = printable(session.files().shown_name(log)) +
          (whole ? ": the record was written and never flushed to the disk"
                 : ": the recorder wrote nothing");
  }
  // A whole record that never settled is in doubt even if the history does not say so, because it
  // may have reached the disk.
  if (history && (history->in_doubt || whole)) {
    return {Recorded::InDoubt, node_text(session) + "the call may be recorded or not: " + why};
  }
  return {Recorded::NotKept, node_text(session) + "no call recorded: " + why};
}

Recorded report_recorded_call(Session& session, std::ostream& err) {
  const CallOutcome outcome = recorded_call(session);
  // The reason is empty only for Kept, so the other two outcomes each print a line.
  if (!outcome.why.empty()) err << "nodehost: " << outcome.why << "\n";
  return outcome.recorded;
}

bool report_unread_caller_log(Session& session, std::ostream& err) {
  for (const char* name : {calllog::kRecorderLogName, calllog::kHostLogName}) {
    const std::string log = dos_path(session, name);
    const FileHistory* history = session.files().history(log);
    if (history == nullptr || history->unread.empty()) continue;
    err << "nodehost: " << node_text(session) << printable(session.files().shown_name(log))
        << " could not be read to its end, the table may lack calls: " << history->unread << "\n";
    return true;
  }
  return false;
}

bool report_unwritten_activity(Session& session, std::ostream& err) {
  // Node 3 has the file USERDOES.3.
  const std::string file =
      dos_path(session, "USERDOES.") + std::to_string(session.variables()->node_number);
  const std::string why = failure_of(session, file, true);
  if (why.empty()) return false;
  err << "nodehost: " << node_text(session) << "the activity file was not written: " << why << "\n";
  return true;
}

bool report_undrawn_table(Session& session, std::ostream& err) {
  // The log comes first: without one open, an empty screen needs no second explanation, and only
  // one line goes out.
  if (report_unopened_caller_log(session, err)) return true;
  if (session.output().drawn()) return false;
  const HostMemory& memory = session.memory();
  std::string why = "the viewer drew nothing";
  if (memory.first_refused()) {
    why = "the host's memory refused the viewer " + std::to_string(*memory.first_refused()) +
          " bytes" +
          (memory.limit() ? " (--memory-limit " + std::to_string(*memory.limit()) + ")" : "");
  }
  err << "nodehost: " << node_text(session) << "no table drawn: " << why << "\n";
  return true;
}

}  // namespace nodehost
