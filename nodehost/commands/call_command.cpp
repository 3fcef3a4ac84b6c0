/*
 * Declares the options of a call, runs it from logon to hang-up and turns what became of its
 * record into an exit status. add_call_command binds the options to a CallOptions; run_call merges
 * the drop file into a copy, from which the helpers here make the session's settings, the caller,
 * the connection and the values at the hang-up. The recorder works within RecordedCall, while
 * callbacks on its session write the connection lines. A waiting call goes on to stay_on_line;
 * otherwise the hang-up follows at once.
 */
#include "nodehost/commands/call_command.h"

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "host/abi/bytes.h"
#include "host/abi/user_record.h"
#include "nodehost/board/node_status.h"
#include "nodehost/caller/cp437.h"
#include "nodehost/commands/board_call.h"
#include "nodehost/commands/board_options.h"
#include "nodehost/commands/choice.h"
#include "nodehost/commands/cli.h"
#include "nodehost/commands/plugin_arguments.h"
#include "nodehost/commands/usage.h"
#include "nodehost/common/control_byte.h"
#include "nodehost/session/call.h"
#include "nodehost/session/connection_line.h"
#include "nodehost/session/file_report.h"

namespace nodehost {
namespace {

constexpr char kRecorderModule[] = "callrec.so";

// The caller as the options give it, with its texts in CP437.
CallerAtLogon caller_at_logon(const CallOptions& o) {
  CallerAtLogon c = o.caller;
  // Each limit is one less than the field's size, so the zero that ends the text still fits; a
  // text too long is an error and is not cut.
  c.name = cp437_text("--name", c.name, kUserNameSize - 1);
  c.alias = cp437_text("--alias", c.alias, kUserAliasSize - 1);
  c.location = cp437_text("--location", c.location, kUserLocationSize - 1);
  c.user_text = cp437_text("--user-text", c.user_text, kUserTextSize - 1);
  return c;
}

CallAtHangUp call_at_hang_up(const CallOptions& o) {
  CallAtHangUp end;
  end.minutes = o.minutes;
  // The options give the growth, the hang-up takes totals: 100 KB at logon and --download 25 make
  // 125. The logon figure may be the one with_drop_file put there.
  end.kb_down_total = o.caller.kb_down_total + static_cast<uint32_t>(o.download);
  end.kb_up_total = o.caller.kb_up_total + static_cast<uint32_t>(o.upload);
  end.yells = o.yells;
  end.guarded = o.guarded_during;
  return end;
}

std::string user_text(const uint8_t* user, size_t offset, size_t size) {
  const char* text = reinterpret_cast<const char*>(user + offset);
  // strnlen stops at the field's end, so a text that fills its field without a zero is not read
  // past it. The conversion is needed because json.dump() throws on text that is not UTF-8.
  return cp437_to_utf8(std::string_view(text, strnlen(text, size)));
}

void print_user_record(const uint8_t* user) {
  nlohmann::ordered_json json;
  json["name"] = user_text(user, kUserName, kUserNameSize);
  json["alias"] = user_text(user, kUserAlias, kUserAliasSize);
  json["guarded_word"] = pex_load_le16(user + kUserGuardedWord);
  json["kb_down_total"] = pex_load_le32(user + kUserKbDownTotal);
  json["kb_up_total"] = pex_load_le32(user + kUserKbUpTotal);
  json["user_flags"] = pex_load_le32(user + kUserFlags);
  std::cout << json.dump() << "\n";
}

SessionConfig session_config(const CallOptions& o) {
  // option_given looks at the command line alone, so a logon time taken from the drop file does
  // not turn off the stamping at the time of writing.
  SessionConfig config = node_session(o.host, o.logon);
  // A call on line by the real clock stamps its host-log lines when written.
  config.log_stamped_when_written =
      o.wait_hang_up && !option_given(o.command, "--date") && !option_given(o.command, "--logon");
  config.baud = o.baud;
  config.share_retry = std::chrono::milliseconds(o.share_retry_ms);
  return config;
}

// Who is on the node, for every machine that shares the folder, from now to
// the hang-up; a status that cannot be left is said, and the call goes on.
std::unique_ptr<NodeStatusFile> leave_node_status(const CallOptions& o) {
  const CallerAtLogon c = caller_at_logon(o);
  auto status =
      std::make_unique<NodeStatusFile>(system_folder(o.host.sysdir), o.host.node, NodeWork::Call,
                                       NodeCaller{c.name, c.alias, c.location});
  if (!status->left()) std::cerr << "nodehost: no node status: " << status->failure() << "\n";
  return status;
}

// The connection as the options and the drop file give it, the rest from
// this process's terminal and environment.
Connection call_connection(const CallOptions& o) {
  // What is found in this process comes first; the given and drop-file clues are then added for
  // detect_connection to weigh together.
  ConnectionClues clues = clues_here();
  clues.given = o.connection.given;
  clues.drop_protocol = o.connection.drop_protocol;
  clues.drop_ascii = o.connection.drop_ascii;
  return detect_connection(clues);
}

void say_no_connection_line(Session& session, const std::string& why) {
  if (why.empty()) return;
  std::cerr << "nodehost: no connection line: " << why << "\n";
  session.log("no connection line: " + why);
}

// Each record the recorder appends gets its connection line in BINLOG.CON,
// written while the recorder's claim on the log holds; a line that cannot
// be written is said, and the call stays recorded.
void record_connection(Session& session, const Connection& connection) {
  // The three callbacks share the writer, so it lives for as long as one of them is kept.
  auto line =
      std::make_shared<ConnectionLineWriter>(session.files().folder(), session.files().shared());
  session.on_caller_log_opening([line] { line->open(); });
  // The connection is copied into the callback because the caller's own may be gone by then; the
  // session is held by reference and must still exist when the callback runs.
  session.on_record_appended(
      [&session, line, connection](uint32_t index, std::span<const uint8_t> record) {
        say_no_connection_line(session,
                               line->write(connection_line(index, record_sum(record), connection)));
      });
  session.on_caller_log_released(
      [&session, line] { say_no_connection_line(session, line->settle()); });
}

template <typename Text>
std::vector<Choice<std::string>> text_choices(const Text& names) {
  std::vector<Choice<std::string>> choices;
  for (const auto& [name, meaning] : names)
    choices.push_back({name, name, meaning});
  return choices;
}

void add_connection_options(CLI::App& call, ConnectionClues& clues) {
  const std::vector<std::pair<std::string, std::string>> protocols = {
      {"telnet", "a telnet caller"},
      {"ssh", "a caller over SSH"},
      {"local", "the sysop's own terminal"},
      {"serial", "a caller on a serial port"},
      {"stdio", "standard streams of an unknown kind"}};
  const std::vector<std::pair<std::string, std::string>> charsets = {
      {"utf8", "UTF-8"}, {"cp437", "CP437 with ANSI colour"}, {"ascii", "7-bit ASCII"}};
  add_choice(call, "--protocol", clues.given.protocol, text_choices(protocols),
             "How the caller came in, kept in BINLOG.CON",
             "the drop file's, else ssh, local or stdio as found");
  add_choice(call, "--charset", clues.given.charset, text_choices(charsets),
             "The character set the caller's terminal takes", "from the locale on a terminal");
  call.add_option("--terminal", clues.given.terminal,
                  "The caller's terminal type [TERM on a terminal]")
      ->check([](const std::string& text) {
        // xterm-256color passes; an empty text, one over the limit, or vt 100 with its blank is
        // refused.
        const bool plain = !text.empty() && text.size() <= kMostConnectionFieldBytes &&
                           std::none_of(text.begin(), text.end(),
                                        [](char c) { return c == ' ' || is_control_byte(c); });
        return plain ? "" : "a terminal type is 1 to 40 bytes without blanks or control bytes";
      });
  call.add_option_function<std::string>(
          "--window",
          [&clues](const std::string& text) {
            // A text that does not parse is an error at once, since an empty window would
            // otherwise look like one that was not given.
            clues.given.window = parse_window(text);
            if (!clues.given.window)
              throw CLI::ValidationError("--window", "not COLSxROWS: " + text);
          },
          "The caller's window [the terminal's]")
      ->type_name("COLSxROWS");
}

}  // namespace

// Parsing writes straight into o through references, so o must stay in place until the command
// line has been read.
void add_call_command(CLI::App& command, CallOptions& o) {
  CLI::App* call = &command;
  add_node_options(*call, o.host, kRecorderModule, "The date of the call");
  call->add_option("--logon", o.logon, "The logon time [now]")
      ->type_name("HH:MM:SS")
      ->check(time_check);
  add_number(*call, "--minutes", o.minutes, "Minutes on line at the hang-up")->check(minutes_check);
  add_number(*call, "--baud", o.baud, "Connection speed in bits per second, 0 for a local logon");
  call->add_option("--name", o.caller.name, "The caller's name")
      ->capture_default_str()
      ->check(cp437_check(kUserNameSize - 1));
  call->add_option("--alias", o.caller.alias, "The caller's alias [empty]")
      ->check(cp437_check(kUserAliasSize - 1));
  call->add_option("--location", o.caller.location, "The caller's location [empty]")
      ->check(cp437_check(kUserLocationSize - 1));
  call->add_option("--user-text", o.caller.user_text, "The user record's text at 0x62 [empty]")
      ->check(cp437_check(kUserTextSize - 1));
  add_number(*call, "--user-word", o.caller.user_word, "The user record's word at 0x60");
  add_number(*call, "--user-flags", o.caller.user_flags,
             "User flags (bit 11, 0x800: log by alias)");
  add_number(*call, "--kb-down-total", o.caller.kb_down_total,
             "Running total of KB downloaded at logon");
  add_number(*call, "--kb-up-total", o.caller.kb_up_total, "Running total of KB uploaded at logon");
  add_number(*call, "--download", o.download, "How much the download total grows during the call");
  add_number(*call, "--upload", o.upload, "How much the upload total grows during the call");
  add_number(*call, "--yells", o.yells, "Yells (pages to the sysop) in the call");
  add_number(*call, "--guarded", o.caller.guarded, "The guarded word (user record 0x230) at logon");
  add_optional_number(*call, "--guarded-during", o.guarded_during,
                      "The value the guarded word is given during the call [unchanged]");
  add_number(*call, "--share-retry-ms", o.share_retry_ms,
             "How long an open waits for a sharing conflict to end before it fails: in the "
             "lock's queue, in the order the nodes asked, where it opens to write; else trying "
             "again after 100 µs, twice as long after each try, at most 20 ms");
  add_connection_options(*call, o.connection);
  CLI::Option* json =
      call->add_flag("--json", o.json, "After the hang-up, print the caller's user record as JSON");
  // --json cannot go with it: standard output has already been replaced by the time the user
  // record could be printed.
  call->add_flag("--wait-hangup", o.wait_hang_up,
                 "Stay on line until `nodehost hangup` for the node or a terminating signal "
                 "(HUP, INT, QUIT, TERM, USR1, USR2, ALRM, PIPE), then hang up; once on line the "
                 "call holds none of its standard streams, and says what it has to say in the "
                 "host's log and syslog; exits as a call does")
      ->excludes(json);
  CLI::Option* drop_file =
      add_drop_file_options(*call, o.drop_file, o.drop_type,
                            "name, alias, location, node, speed, kilobyte totals and logon time");
  add_drop_charset_option(*call, o.drop_charset)->needs(drop_file);
  call->footer(
      "A call appends its record to BINLOG.WYX and a line to the host's log, each flushed to "
      "the disk before the call ends.\n\n" +
      std::string(kExitStatusHelp) + "\n\n" + std::string(kStartNameHelp));
  // Kept so that option_given can later tell a given option from a default. Copies of the options
  // carry the same pointer, so the command must outlive the call.
  o.command = call;
}

int run_call(const CallOptions& given) {
  // A caller's stream closed is a failed write, not the end of the call.
  ::signal(SIGPIPE, SIG_IGN);
  // The drop file is read first because it may supply the node, which the line, the session and
  // the status all use.
  const CallOptions o = with_drop_file(given);
  // An argument that cannot be used throws here, before the recorder is started.
  const std::vector<std::string> argv = start_arguments(o.host);
  std::optional<CallLine> line;
  // The line is set up before the recorder starts, so a failure here comes before there is a call
  // to record. Being declared earlier, it is also destroyed after the call.
  if (o.wait_hang_up) line.emplace(system_folder(o.host.sysdir), o.host.node);
  const Connection connection = call_connection(o);
  RecordedCall call(session_config(o), caller_at_logon(o),
                    o.host.module.empty() ? find_module(kRecorderModule) : o.host.module, argv);
  // Must come before either hang-up below, or a record appended then would get no connection line.
  record_connection(call.session(), connection);
  // When the recorder is not waiting for the hang-up there is nothing to stay on line for, and the
  // call falls through to hang up at once, even with --wait-hangup.
  if (call.recorder_waiting() && line) {
    // Held in this scope so that the status object lives until stay_on_line has returned.
    const std::unique_ptr<NodeStatusFile> status = leave_node_status(o);
    std::cerr << on_line_text(o);
    return stay_on_line(*line, call, o, call_at_hang_up(o));
  }
  call.hang_up(call_at_hang_up(o));
  // The JSON goes to standard output and the report below to standard error, so a script can read
  // the record alone.
  if (o.json) {
    print_user_record(call.session().user_record());
  }
  return exit_status_of(report_recorded_call(call.session(), std::cerr));
}

int exit_status_of(Recorded recorded) {
  // There is no default, so a compiler that checks switches over enums can point out a new
  // Recorded value not handled here.
  switch (recorded) {
    case Recorded::Kept:
      return kExitDone;
    case Recorded::NotKept:
      return kExitFailed;
    case Recorded::InDoubt:
      return kExitUnknown;
  }
  // Reached only by a value outside the enumerators, which counts as unknown and not as done.
  return kExitUnknown;
}

}  // namespace nodehost
