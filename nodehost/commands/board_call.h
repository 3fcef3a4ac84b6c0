// A call as a board's logon event starts it: the caller's name, alias,
// location, node, speed, kilobyte totals and logon time from the drop file,
// wherever the command line gives none; with --wait-hangup the call stays on
// line (call_line.h) until `nodehost hangup` or a signal ends it, and takes the
// totals at the logoff from the drop file read again and the minutes on line
// from the clock.
#pragma once

#include "nodehost/board/call_line.h"
#include "nodehost/commands/call_command.h"
#include "nodehost/session/call.h"

namespace nodehost {

// The options with the drop file's values filled in; throws HostError for a
// drop file that cannot be used.
CallOptions with_drop_file(const CallOptions& o);

// "nodehost: node N on line; `nodehost hangup --sysdir DIR --node N` or
// SIGHUP hangs up", the folder absolute, as one line.
std::string on_line_text(const CallOptions& o);

// Lets go of the caller's streams, waits on line, then hangs up with `at_hang_up` as the command
// line gave it, completed as the request says; answers and returns the status: 0 when the record
// was appended, 1 when not.
int stay_on_line(CallLine& line, RecordedCall& call, const CallOptions& o,
                 const CallAtHangUp& at_hang_up);

}  // namespace nodehost
