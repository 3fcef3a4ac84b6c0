// The rules of a call a board starts: the caller's texts taken from its drop
// file, the logon of a call begun before midnight, the minutes on line at the
// hang-up and the kilobyte totals at the logoff, the drop file's type at the
// logoff, and the texts the call writes to the host's log and to the shell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "nodehost/board/drop_file.h"
#include "nodehost/session/call.h"
#include "nodehost/session/clock.h"

namespace nodehost {

// A text of the drop file (`what`: "name", "alias" or "location") in UTF-8,
// without the control bytes a board may leave in it (a user record's text
// holds none); throws HostError naming the file and its line for one longer
// than `most` characters.
std::string drop_text(const DropFile& drop, DropType type, const std::string& what,
                      const std::string& cp437, size_t most);

// The date of a logon at `logon` (HH:MM:SS) that a drop file gives without
// one: yesterday's when that time is still to come today (a call over
// midnight), else none (today's).
std::optional<std::string> date_of_logon(const std::string& logon, Clock now);

// The minutes on line at the hang-up: those the hang-up asked for, else those
// the command line gave, else the whole minutes since the logon, at most
// kMostMinutesOnLine.
uint16_t minutes_on_line(std::optional<uint16_t> asked, std::optional<uint16_t> given, Clock logon,
                         Clock now);

// The drop file's type at the logoff: `given`, else the one its name gives,
// else the logon's drop file's; throws HostError naming the file when none
// of them gives one.
DropType logoff_drop_type(const std::filesystem::path& file, std::optional<DropType> given,
                          std::optional<DropType> at_logon);

// The hang-up with the totals the logoff's drop file gives, where it gives them.
CallAtHangUp with_totals_of(const DropFile& drop, CallAtHangUp end);

// A line for the host's log: its CP437 text, or its printable ASCII where
// CP437 lacks a character.
std::string host_log_text(std::string_view utf8);

// A word the shell takes as it is: the text, quoted where it holds more than
// letters, digits and /._-+,:@%=.
std::string shell_word(const std::string& text);

}  // namespace nodehost
