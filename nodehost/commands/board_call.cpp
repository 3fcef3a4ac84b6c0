#include "nodehost/commands/board_call.h"

#include <algorithm>
#include <iostream>

#include "host/abi/user_record.h"
#include "nodehost/board/drop_file.h"
#include "nodehost/caller/cp437.h"
#include "nodehost/commands/board_options.h"
#include "nodehost/commands/usage.h"
#include "nodehost/common/echo_text.h"
#include "nodehost/session/clock.h"
#include "nodehost/session/file_report.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

DropFile read_call_drop_file(const std::filesystem::path& file, const CallOptions& o) {
  return read_named_drop_file("--drop-file", file, drop_type_of(file, drop_type_named(o.drop_type)),
                              o.drop_charset);
}

// A text of the drop file as the command line would give it; one too long
// for its field of the user record is an error naming the file.
std::string drop_text(const DropFile& drop, const char* what, const std::string& cp437,
                      size_t most) {
  const std::string utf8 = cp437_to_utf8(cp437);
  if (cp437.size() > most) {
    throw HostError(printable(drop.file.string()) + ": the " + what + " " + echo(utf8) +
                    " is longer than " + std::to_string(most) + " characters");
  }
  return utf8;
}

// A logon time later than now was yesterday's (a call over midnight).
void take_logon(CallOptions& c, const std::string& logon) {
  c.logon = logon;
  const Clock now = local_now();
  if (c.host.date.empty() && host_clock_at("", logon) > now) {
    c.host.date = format_timestamp(now - std::chrono::days(1)).substr(0, 10);
  }
}

uint16_t minutes_since(Clock logon) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(local_now() - logon);
  return static_cast<uint16_t>(
      std::clamp<std::chrono::minutes::rep>(minutes.count(), 0, UINT16_MAX));
}

uint16_t minutes_on_line(const CallOptions& o, const HangUpRequest& request, Clock logon) {
  if (request.minutes) return *request.minutes;
  return option_given(o.command, "--minutes") ? o.minutes : minutes_since(logon);
}

// The totals at the logoff from the drop file as the board wrote it then.
CallAtHangUp with_totals_at_logoff(const CallOptions& o, const HangUpRequest& request,
                                   CallAtHangUp end) {
  const std::filesystem::path file = request.drop_file.value_or(o.drop_file);
  if (file.empty()) return end;
  const DropFile drop = read_call_drop_file(file, o);
  if (drop.kb_up_total) end.kb_up_total = *drop.kb_up_total;
  if (drop.kb_down_total) end.kb_down_total = *drop.kb_down_total;
  return end;
}

}  // namespace

CallOptions with_drop_file(const CallOptions& o) {
  if (o.drop_file.empty()) return o;
  const DropFile drop = read_call_drop_file(o.drop_file, o);
  CallOptions c = o;
  const auto taken = [&](const char* option) { return !option_given(o.command, option); };
  if (taken("--name")) c.name = drop_text(drop, "name", drop.name, kUserNameSize - 1);
  if (taken("--alias")) c.alias = drop_text(drop, "alias", drop.alias, kUserAliasSize - 1);
  if (taken("--location")) {
    c.location = drop_text(drop, "location", drop.location, kUserLocationSize - 1);
  }
  if (taken("--baud")) c.baud = drop.local ? 0 : drop.baud;
  if (taken("--kb-up-total") && drop.kb_up_total) c.kb_up_total = *drop.kb_up_total;
  if (taken("--kb-down-total") && drop.kb_down_total) c.kb_down_total = *drop.kb_down_total;
  if (taken("--logon") && drop.logon) take_logon(c, *drop.logon);
  if (taken("--node")) {
    if (!drop.node)
      throw HostError(printable(o.drop_file.string()) + ": gives no node; give --node");
    c.host.node = *drop.node;
  }
  return c;
}

int stay_on_line(CallLine& line, RecordedCall& call, const CallOptions& o,
                 const CallAtHangUp& at_hang_up) {
  const Clock logon = call.session().now();
  for (;;) {
    const HangUpRequest request = line.wait();
    CallAtHangUp end = at_hang_up;
    end.minutes = minutes_on_line(o, request, logon);
    try {
      end = with_totals_at_logoff(o, request, end);
    } catch (const HostError& e) {
      if (!request.by_signal) {
        line.answer({2, std::string(e.what()) + "; the call stays on line"});
        continue;
      }
      std::cerr << "nodehost: " << e.what() << "\n";
    }
    call.hang_up(end);
    const std::string unrecorded = unrecorded_call(call.session());
    if (!unrecorded.empty()) std::cerr << "nodehost: " << unrecorded << "\n";
    const int status = unrecorded.empty() ? kExitDone : kExitFailed;
    line.answer({status, unrecorded});
    return status;
  }
}

}  // namespace nodehost
