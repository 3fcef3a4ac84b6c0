// What the host tells the sysop of the plug-ins' files. The plug-ins stay
// silent when a file fails them; the host knows what its file services
// answered and says it in one line on standard error.
#pragma once

#include <ostream>
#include <string>

#include "nodehost/session/session.h"

namespace nodehost {

// What a hang-up did with the call: its record went whole into the caller
// log and onto stable storage; it is not there; or it may be there or not,
// as what was written could be neither made sure of nor taken back out.
enum class Recorded { Kept, NotKept, InDoubt };

struct CallOutcome {
  Recorded recorded = Recorded::NotKept;
  std::string why;  // empty when kept: what to tell the sysop, naming the node, the log and why
};

// After a hang-up, what became of the recorder's record.
CallOutcome recorded_call(Session& session);
// The same, said as one line on `err` unless kept.
Recorded report_recorded_call(Session& session, std::ostream& err);

// After a viewer run: one line naming the node and why, when it drew no
// table: it could open no caller log, or drew nothing with one open (the
// host's memory refused it its records); whether it said so.
bool report_undrawn_table(Session& session, std::ostream& err);

// After a viewer run: one line naming the node, the caller log and why, when
// a read of the log failed, so that the table may lack calls; whether it said so.
bool report_unread_caller_log(Session& session, std::ostream& err);

// After a viewer run that may write: one line naming the node's activity file
// and why, when the viewer's write of it failed; whether it said so.
bool report_unwritten_activity(Session& session, std::ostream& err);

}  // namespace nodehost
