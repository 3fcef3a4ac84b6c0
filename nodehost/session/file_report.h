// What the host tells the sysop of the plug-ins' files. The plug-ins stay
// silent when a file fails them; the host knows what its file services
// answered and says it in one line on standard error.
#pragma once

#include <ostream>
#include <string>

#include "nodehost/session/session.h"

namespace nodehost {

// After a hang-up: empty when the recorder's record went whole into the
// caller log; else what to tell the sysop, naming the node, the log and why.
std::string unrecorded_call(Session& session);
// The same as one line on `err`; true when the record went in.
bool report_recorded_call(Session& session, std::ostream& err);

// After a viewer run: one line naming the node and why, when it drew no
// table: it could open no caller log, or drew nothing with one open (the
// host's memory refused it its records); whether it said so.
bool report_undrawn_table(Session& session, std::ostream& err);

}  // namespace nodehost
