/*
 * Fills a call's options from a drop file and carries a waiting call through to its hang-up.
 * with_drop_file gives way to whatever the command line set. stay_on_line gives up the standard
 * streams, waits for the hang-up request, completes the minutes and totals, hangs up, and answers
 * the request last, when the status is known. Once the streams are given up, what is written to
 * std::cerr goes to syslog and the host's log.
 */
#include "nodehost/commands/board_call.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "host/abi/user_record.h"
#include "nodehost/board/call_rules.h"
#include "nodehost/board/drop_file.h"
#include "nodehost/commands/board_options.h"
#include "nodehost/commands/usage.h"
#include "nodehost/common/echo_text.h"
#include "nodehost/common/error_lines.h"
#include "nodehost/session/clock.h"
#include "nodehost/session/file_report.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

DropFile read_call_drop_file(const std::filesystem::path& file, DropType type,
                             DropCharset charset) {
  return read_named_drop_file("--drop-file", file, type, charset);
}

DropType logon_drop_type(const CallOptions& o) {
  return drop_type_of(o.drop_file, drop_type_named(o.drop_type));
}

void take_logon(CallOptions& c, const std::string& logon) {
  c.logon = logon;
  // Without --date the day is worked out from the logon text and the present time; where none
  // results the date stays empty, which host_clock_at takes as today.
  if (c.host.date.empty()) c.host.date = date_of_logon(logon, local_now()).value_or("");
}

std::optional<uint16_t> given_minutes(const CallOptions& o) {
  // o.minutes holds a value even when the option was left out, so only the command's count tells a
  // given value from the default.
  if (!option_given(o.command, "--minutes")) return std::nullopt;
  return o.minutes;
}

// The totals at the logoff from the drop file as the board wrote it then.
CallAtHangUp with_totals_at_logoff(const CallOptions& o, const HangUpRequest& request,
                                   CallAtHangUp end) {
  // A drop file named by the request wins over the one read at logon; with neither, the totals
  // stay as they came.
  const std::filesystem::path file = request.drop_file.value_or(o.drop_file);
  if (file.empty()) return end;
  const std::optional<DropType> at_logon =
      o.drop_file.empty() ? std::nullopt : std::optional(logon_drop_type(o));
  const DropType type = logoff_drop_type(file, drop_type_named(o.drop_type), at_logon);
  return with_totals_of(read_call_drop_file(file, type, o.drop_charset), end);
}

// Once on line and said so, the call holds none of the streams it was
// started with (a board's event runner that reads them is not held for the
// whole call); what it says from then on goes to the host's log and, as all
// it says there is an error, to syslog.
class OffTheCallersStreams {
 public:
  explicit OffTheCallersStreams(Session& session)
      : lines_([this](std::string_view line) { say(line); }),
        through_(std::cerr, lines_),
        session_(session) {
    // Text still in cout's buffer would end in /dev/null if it were flushed after the descriptors
    // are replaced.
    std::cout.flush();
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Pointing 0, 1 and 2 at /dev/null keeps the numbers taken, so a file opened later cannot land
    // on one and receive a stream's output.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
      ::dup2(null, fd);
    // With a standard stream closed beforehand, open may itself return 0, 1 or 2; that descriptor
    // is then the stream and must stay open.
    if (null > STDERR_FILENO) ::close(null);
    ::openlog("nodehost", LOG_PID, LOG_USER);
  }
  ~OffTheCallersStreams() { ::closelog(); }
  OffTheCallersStreams(const OffTheCallersStreams&) = delete;
  OffTheCallersStreams& operator=(const OffTheCallersStreams&) = delete;

 private:
  // A line the host's log could not take is said to syslog only.
  void say(std::string_view line) {
    std::string text(line.substr(0, line.find('\n')));
    ::syslog(LOG_ERR, "%s", text.c_str());
    // Trouble in logging that is written to std::cerr comes back into this method; the flag stops
    // it from logging again without end.
    if (saying_) return;
    saying_ = true;
    constexpr std::string_view kPrefix = "nodehost: ";
    if (text.starts_with(kPrefix)) text.erase(0, kPrefix.size());
    session_.log(host_log_text(text));
    saying_ = false;
  }

  ErrorLines lines_;
  StreamThrough through_;
  Session& session_;
  bool saying_ = false;
};

// The hang-up, and what became of the record.
CallOutcome hang_up(RecordedCall& call, const CallAtHangUp& end) {
  std::string failed;
  try {
    call.hang_up(end);
  } catch (const std::exception& e) {
    failed = printable(e.what(), kMostMessage);
  }
  CallOutcome outcome = recorded_call(call.session());
  // A throw does not settle the outcome: the session's account of the record decides, and the
  // exception's text becomes the reason only where the record was not kept.
  if (outcome.recorded == Recorded::NotKept && !failed.empty()) outcome.why = failed;
  return outcome;
}

}  // namespace

CallOptions with_drop_file(const CallOptions& o) {
  if (o.drop_file.empty()) return o;
  const DropType type = logon_drop_type(o);
  const DropFile drop = read_call_drop_file(o.drop_file, type, o.drop_charset);
  CallOptions c = o;
  // True where the command line left the option out, so that the drop file's value may be used.
  const auto taken = [&](const char* option) { return !option_given(o.command, option); };
  const auto text = [&](const char* what, const std::string& cp437, size_t size) {
    return drop_text(drop, type, what, cp437, size - 1);
  };
  if (taken("--name")) c.caller.name = text("name", drop.name, kUserNameSize);
  if (taken("--alias")) c.caller.alias = text("alias", drop.alias, kUserAliasSize);
  if (taken("--location")) c.caller.location = text("location", drop.location, kUserLocationSize);
  if (taken("--baud")) c.baud = drop.local ? 0 : drop.baud;
  if (taken("--kb-up-total") && drop.kb_up_total) c.caller.kb_up_total = *drop.kb_up_total;
  if (taken("--kb-down-total") && drop.kb_down_total) c.caller.kb_down_total = *drop.kb_down_total;
  if (taken("--logon") && drop.logon) take_logon(c, *drop.logon);
  c.connection.drop_protocol = drop.local ? "local" : drop.socket ? "telnet" : "serial";
  c.connection.drop_ascii = drop.ascii;
  if (taken("--node")) {
    if (!drop.node)
      throw HostError(printable(o.drop_file.string()) + ": gives no node; give --node");
    c.host.node = *drop.node;
  }
  return c;
}

std::string on_line_text(const CallOptions& o) {
  const std::string node = std::to_string(o.host.node);
  // The folder is made absolute so that the printed command also works from another directory, and
  // is quoted as one shell word.
  const std::string sysdir = std::filesystem::absolute(o.host.sysdir).lexically_normal().string();
  return "nodehost: node " + node + " on line; `nodehost hangup --sysdir " +
         printable(shell_word(sysdir)) + " --node " + node + "` or SIGHUP hangs up\n";
}

int stay_on_line(CallLine& line, RecordedCall& call, const CallOptions& o,
                 const CallAtHangUp& at_hang_up) {
  const Clock logon = call.session().now();
  const OffTheCallersStreams off(call.session());
  const HangUpRequest request = line.wait();
  if (!request.trouble.empty()) {
    std::cerr << "nodehost: node " << o.host.node << ": " << request.trouble
              << "; the call hangs up\n";
  }
  CallAtHangUp end = at_hang_up;
  end.minutes = minutes_on_line(request.minutes, given_minutes(o), logon, local_now());
  std::string said;
  try {
    // A throw leaves end unassigned, so it keeps the minutes just set and the totals it came with.
    end = with_totals_at_logoff(o, request, end);
  } catch (const HostError& e) {
    said = std::string(e.what()) + "; the call hangs up with the kilobyte totals of its logon";
    std::cerr << "nodehost: " << said << "\n";
  }
  const CallOutcome outcome = hang_up(call, end);
  const std::string& unrecorded = outcome.why;
  if (!unrecorded.empty()) std::cerr << "nodehost: " << unrecorded << "\n";
  const int status = exit_status_of(outcome.recorded);
  // The newline goes in only when there are two messages to part.
  said += (said.empty() || unrecorded.empty() ? "" : "\n") + unrecorded;
  line.answer({status, said});
  return status;
}

}  // namespace nodehost
