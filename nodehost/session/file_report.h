// What the host tells the sysop of the plug-ins' files. The plug-ins stay
// silent when a file fails them; the host knows what its file services
// answered and says it in one line on standard error.
#pragma once

#include <ostream>

#include "nodehost/session/session.h"

namespace nodehost {

// After a hang-up: true when the recorder's record went whole into the
// caller log; else one line naming the node, the log and why.
bool report_recorded_call(Session& session, std::ostream& err);

// After a viewer run: one line naming the node and why, when it could open
// no caller log.
void report_unopened_caller_log(Session& session, std::ostream& err);

}  // namespace nodehost
