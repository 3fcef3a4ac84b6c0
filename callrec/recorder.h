// The call recorder. Started by the host at the caller's logon, it chooses how
// the caller is named in the log, keeps the caller's kilobyte totals and the
// guarded word of the user record, installs its hang-up handler and stays
// loaded. At the hang-up it restores the guarded word, appends the call's
// CallRecord to BINLOG.WYX in the system directory and writes its line to the
// host's log. It never writes to the caller's screen.
#pragma once

#include <cstdint>

namespace callrec {

enum class NameMode { RealName, AliasIfFlagged, AliasAlways };

struct LogoutTime {
  uint8_t hour;  // not wrapped at 24
  uint8_t minute;
  uint8_t second;
};

inline constexpr const char kLogLine[] = "Wyx's Binlog Patch #13 - Activated";

// The name mode chosen by the start name: its last character, looked at only
// when the plug-in was started with no argument beyond its name.
NameMode name_mode_for(NameMode current, int16_t argc, const char* const* argv);

// The logon time plus `minutes`, whole hours carried into the hour.
LogoutTime logout_time(const uint8_t* logon, uint16_t minutes);

void recorder_main(int16_t argc, char** argv);
uint16_t on_hang_up();
void write_call_record();
void save_guarded_word();
void restore_guarded_word();

}  // namespace callrec
