/*
 * Takes a recorder module through one call of a session. The constructor writes the caller into
 * the session's user record and starts the module; hang_up later stores the closing figures and
 * raises the hang-up event. waiting_ links the two: it is set only if the module stays loaded.
 */
#include "nodehost/session/call.h"

#include <cstring>

#include "host/abi/bytes.h"
#include "host/abi/user_record.h"

namespace nodehost {
namespace {

void put_user_text(uint8_t* user, size_t offset, size_t size, const std::string& cp437) {
  std::memset(user + offset, 0, size);
  // The last byte stays zero even when the text is cut, so the field ends in a NUL; size must be
  // at least 1.
  std::memcpy(user + offset, cp437.data(), std::min(cp437.size(), size - 1));
}

void fill_user_record(uint8_t* user, const CallerAtLogon& c) {
  put_user_text(user, kUserName, kUserNameSize, c.name);
  put_user_text(user, kUserAlias, kUserAliasSize, c.alias);
  put_user_text(user, kUserLocation, kUserLocationSize, c.location);
  put_user_text(user, kUserText, kUserTextSize, c.user_text);
  pex_store_le16(user + kUserWord, c.user_word);
  pex_store_le32(user + kUserFlags, c.user_flags);
  pex_store_le32(user + kUserKbDownTotal, c.kb_down_total);
  pex_store_le32(user + kUserKbUpTotal, c.kb_up_total);
  pex_store_le16(user + kUserGuardedWord, c.guarded);
}

}  // namespace

RecordedCall::RecordedCall(const SessionConfig& config, const CallerAtLogon& caller,
                           const std::filesystem::path& module,
                           const std::vector<std::string>& argv)
    : session_(config), recorder_(module) {
  // Done before the start, so the module finds the caller in place.
  fill_user_record(session_.user_record(), caller);
  waiting_ = recorder_.start(session_, argv) == kPexStayLoaded;
}

void RecordedCall::hang_up(const CallAtHangUp& end) {
  // Makes a second hang-up do nothing.
  if (!waiting_) return;
  uint8_t* user = session_.user_record();
  // Without a value here the word is not written again.
  if (end.guarded) pex_store_le16(user + kUserGuardedWord, *end.guarded);
  pex_store_le32(user + kUserKbDownTotal, end.kb_down_total);
  pex_store_le32(user + kUserKbUpTotal, end.kb_up_total);
  session_.set_yell_count(end.yells);
  session_.set_minutes_online(end.minutes);
  // Comes after the stores, so the closing figures are in place when the event is raised.
  session_.raise_event(kEventHangUp);
  waiting_ = false;
}

}  // namespace nodehost
