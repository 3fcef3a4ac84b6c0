/*
 * Asks the call running on a node to hang up, waits for its answer and passes the outcome on as
 * text on stderr and an exit status.
 */
#include "nodehost/commands/hangup_command.h"

#include <iostream>
#include <sstream>

#include "nodehost/board/call_line.h"
#include "nodehost/commands/cli.h"
#include "nodehost/commands/usage.h"
#include "nodehost/session/host_error.h"

namespace nodehost {

void add_hangup_command(CLI::App& command, HangUpOptions& o) {
  CLI::App* hangup = &command;
  add_sysdir_option(*hangup, o.sysdir, "The folder that is the system directory");
  add_number(*hangup, "--node", o.node, "The node whose call hangs up");
  hangup
      ->add_option("--drop-file", o.drop_file,
                   "The drop file as the board wrote it at the logoff, for the kilobyte totals "
                   "[the one the call started with]")
      ->type_name("FILE")
      ->check([](const std::string& path) {
        // This sees the path only as typed; run_hangup looks again once the working folder is in
        // front of it.
        return path.find('\n') == std::string::npos ? "" : "a path with a line break";
      });
  // The check runs before the number is parsed: it lets "abc" through, and parsed_number then
  // refuses it.
  add_optional_number(*hangup, "--minutes", o.minutes,
                      "Minutes on line [whole minutes since the logon, by the clock]")
      ->check(minutes_check);
  add_number(*hangup, "--timeout", o.timeout,
             "Seconds to wait for the call's answer once it took the hang-up; with none by "
             "then, the record may be there or not (exit 3)")
      ->check(CLI::Range(1, 3600));
  hangup->footer(kHangUpStatusHelp);
}

int run_hangup(const HangUpOptions& o) {
  HangUpRequest request;
  if (!o.drop_file.empty()) {
    // A relative path is meant from this command's working folder, so it is made absolute before
    // it goes into the request.
    const std::filesystem::path file = std::filesystem::absolute(o.drop_file);
    if (file.string().find('\n') != std::string::npos) {  // the working folder's name
      throw HostError("--drop-file: the working folder's path holds a line break");
    }
    request.drop_file = file;
  }
  request.minutes = o.minutes;
  const HangUpAnswer answer =
      request_hang_up(system_folder(o.sysdir), o.node, request, std::chrono::seconds(o.timeout));
  // A message of several lines gets the prefix on each; an empty message prints nothing.
  std::istringstream lines(answer.message);
  for (std::string line; std::getline(lines, line);)
    std::cerr << "nodehost: " << line << "\n";
  // Any status other than these two leaves as kExitFailed, so a script has just three results to
  // tell apart.
  if (answer.status == kExitDone || answer.status == kExitUnknown) return answer.status;
  return kExitFailed;
}

}  // namespace nodehost
