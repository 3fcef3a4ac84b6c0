/*
 * Works in two phases joined by `state` and the user record. At the logon recorder_main stores the
 * name mode, the kilobyte totals and a copy of the guarded word, then installs on_hang_up. At the
 * hang-up that handler puts the word back, opens the log, finds the append position, fills a
 * record from the host's variables and the user record, and writes it. A failure on the way costs
 * the record but not the host's log line.
 */
#include "callrec/recorder.h"

#include <cstring>

#include "calllog/call_record.h"
#include "host/abi/bytes.h"
#include "host/abi/user_record.h"
#include "host/plugin.h"

namespace callrec {
namespace {

using calllog::CallRecord;

// Kept from the entry to the hang-up of the same call.
struct RecorderState {
  NameMode name_mode = NameMode::RealName;
  uint32_t logon_kb_down = 0;
  uint32_t logon_kb_up = 0;
};
RecorderState state;

// A saved word above this is put back as 0, not cut down to it: 80 stays 80, 81 becomes 0.
constexpr uint16_t kGuardedWordMost = 80;
constexpr uint16_t kPathSpare = 13;  // the file name, its NUL and two bytes to spare

uint8_t* user_record() {
  return host::variables().user_record;
}

const char* user_text_at(size_t offset) {
  return reinterpret_cast<const char*>(user_record() + offset);
}

const char* caller_name() {
  const uint32_t flags = pex_load_le32(user_record() + kUserFlags);
  // The flag matters in AliasIfFlagged mode alone, and it is read at the hang-up, so a change
  // during the call counts.
  const bool alias = state.name_mode == NameMode::AliasAlways ||
                     (state.name_mode == NameMode::AliasIfFlagged && (flags & kUserFlagAlias));
  return user_text_at(alias ? kUserAlias : kUserName);
}

void fill_call_record(CallRecord& record, const LogoutTime& logout) {
  const HostVariables& vars = host::variables();
  const uint8_t* user = user_record();
  record.day = vars.current_date[0];
  record.month = vars.current_date[1];
  record.year = vars.current_date[2];
  record.login_hour = vars.logon_time[0];
  record.login_minute = vars.logon_time[1];
  record.login_second = vars.logon_time[2];
  record.logout_hour = logout.hour;
  record.logout_minute = logout.minute;
  record.logout_second = logout.second;
  calllog::put_text(record.name, caller_name());
  calllog::put_text(record.location, user_text_at(kUserLocation));
  calllog::put_text(record.user_text, user_text_at(kUserText));
  record.baud.set(vars.caller_baud);
  record.node.set(vars.node_number);
  // The unsigned subtraction wraps and the cast reads it as signed, so a total that fell from 1000
  // to 990 is logged as -10.
  record.kb_down.set(
      static_cast<int32_t>(pex_load_le32(user + kUserKbDownTotal) - state.logon_kb_down));
  record.kb_up.set(static_cast<int32_t>(pex_load_le32(user + kUserKbUpTotal) - state.logon_kb_up));
  record.yells.set(vars.yell_count);
  record.user_word.set(pex_load_le16(user + kUserWord));
  record.user_flags.set(pex_load_le32(user + kUserFlags));
  calllog::put_text(record.spare_tail, "");
}

// The log is opened so that no other node can open it for writing before the close; the end found
// by seek_append_position is therefore still the end when the record is written.
int16_t open_log(const char* path) {
  if (host_file_exists(path) == 0) {
    return host_file_open(path, kOpenWriteDenyWrite);
  }
  // Another node may create the log between the test and here: open-or-create
  // never cuts what it wrote.
  return host_file_open_or_create(path, kOpenWriteDenyWrite, kCreateWritable);
}

// Positions the log behind its last whole record; -1 when the log's end
// cannot be found, as writing then could land over an older record.
int32_t seek_append_position(int16_t handle) {
  const int32_t end = host_file_seek(handle, 0, kSeekEnd);
  if (end < 0) {
    return -1;
  }
  const int32_t start = calllog::append_offset(end);
  // A second seek is needed just for a torn tail: 250 bytes give start 200, while at 400 the
  // handle already stands right.
  if (start != end && host_file_seek(handle, start, kSeekStart) != start) {
    return -1;
  }
  return start;
}

// Writes the record at `start`; a short write (a full disk) is cut back so
// that no partial record stays in the log.
void append_record(int16_t handle, int32_t start, const CallRecord& record) {
  const calllog::RecordBytes bytes = calllog::to_bytes(record);
  // A full write also covers a torn tail behind `start`, since that is shorter than one record.
  if (host_file_write(handle, bytes.data(), bytes.size()) == calllog::kRecordSize) {
    return;
  }
  if (host_file_seek(handle, start, kSeekStart) == start) {
    // A DOS write of zero bytes cuts the file at the current position, so it must follow a
    // successful seek to `start`.
    host_file_write(handle, bytes.data(), 0);
  }
}

}  // namespace

NameMode name_mode_for(NameMode current, int16_t argc, const char* const* argv) {
  // argc counts the start name itself. Ruling out an empty name also keeps the index strlen - 1
  // below from wrapping.
  if (argc != 1 || argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') {
    return current;
  }
  switch (argv[0][std::strlen(argv[0]) - 1]) {
    case '1':
    case '4':
    case '7':
      return NameMode::RealName;
    case '2':
    case '5':
    case '8':
      return NameMode::AliasIfFlagged;
    case '3':
    case '6':
    case '9':
      return NameMode::AliasAlways;
    default:
      return current;
  }
}

LogoutTime logout_time(const uint8_t* logon, uint16_t minutes) {
  // 23:50 plus 20 minutes gives a sum of 70: one hour to carry, so hour 24, minute 10.
  const uint32_t minute_sum = uint32_t{logon[1]} + minutes;
  return LogoutTime{static_cast<uint8_t>(logon[0] + minute_sum / 60),
                    static_cast<uint8_t>(minute_sum % 60), logon[2]};
}

void save_guarded_word() {
  uint8_t* user = user_record();
  pex_store_le16(user + kUserGuardCopy, pex_load_le16(user + kUserGuardedWord));
}

void restore_guarded_word() {
  uint8_t* user = user_record();
  const uint16_t saved = pex_load_le16(user + kUserGuardCopy);
  pex_store_le16(user + kUserGuardedWord, saved <= kGuardedWordMost ? saved : 0);
}

void write_call_record() {
  const HostVariables& vars = host::variables();
  const auto path_size = static_cast<uint16_t>(std::strlen(vars.system_dir) + kPathSpare);
  auto* path = static_cast<char*>(host_alloc(path_size));
  if (path == nullptr) {
    return;
  }
  CallRecord record = calllog::blank_record();
  host_format(path, path_size, "%s%s", vars.system_dir, calllog::kRecorderLogName);
  const int16_t handle = open_log(path);
  if (handle == -1) {
    host_free(path);
    return;
  }
  const LogoutTime logout = logout_time(vars.logon_time, host_minutes_online());
  const int32_t start = seek_append_position(handle);
  if (start >= 0) {
    fill_call_record(record, logout);
    append_record(handle, start, record);
  }
  host_file_close(handle);
  host_free(path);
}

uint16_t on_hang_up() {
  restore_guarded_word();
  write_call_record();
  host_log(kLogLine);
  return 0;
}

void recorder_main(int16_t argc, char** argv) {
  state.name_mode = name_mode_for(state.name_mode, argc, argv);
  save_guarded_word();
  state.logon_kb_down = pex_load_le32(user_record() + kUserKbDownTotal);
  state.logon_kb_up = pex_load_le32(user_record() + kUserKbUpTotal);
  // The handler relies on `state` and the guard copy, so both are filled before it is installed.
  host_install_handler<on_hang_up>(kEventHangUp, &state);
  host::stay_loaded();
}

}  // namespace callrec
