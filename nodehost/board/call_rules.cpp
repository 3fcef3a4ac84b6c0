/*
 * Turns a board's drop file values, the clock and the command line's choices into the facts a call
 * is logged with. The functions keep no state and take the current time as an argument, so a test
 * can fix it. Where several sources could answer, they are tried in a fixed order and the first
 * one present wins, even when its value is 0.
 */
#include "nodehost/board/call_rules.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>

#include "nodehost/caller/cp437.h"
#include "nodehost/common/control_byte.h"
#include "nodehost/common/echo_text.h"
#include "nodehost/session/host_error.h"

namespace nodehost {
namespace {

// The line of the drop file a text of the caller comes from.
std::string line_of(DropType type, const std::string& what) {
  struct Where {
    DropType type;
    const char* what;
    const char* line;
  };
  static const Where kLines[] = {
      {DropType::Door32, "name", "line 6"},      {DropType::Door32, "alias", "line 7"},
      {DropType::DoorSys, "name", "line 10"},    {DropType::DoorSys, "location", "line 11"},
      {DropType::DoorSys, "alias", "line 36"},   {DropType::DorInfo, "name", "lines 7 and 8"},
      {DropType::DorInfo, "location", "line 9"},
  };
  for (const Where& w : kLines) {
    if (w.type == type && w.what == what) return w.line;
  }
  // A pair missing from the table still gets a usable message: DorInfo with "alias" reads "its
  // alias".
  return "its " + what;
}

std::string without_control_bytes(const std::string& cp437) {
  std::string text;
  std::copy_if(cp437.begin(), cp437.end(), std::back_inserter(text),
               [](char c) { return !is_control_byte(c); });
  return text;
}

}  // namespace

std::string drop_text(const DropFile& drop, DropType type, const std::string& what,
                      const std::string& cp437, size_t most) {
  const std::string text = without_control_bytes(cp437);
  std::string utf8 = cp437_to_utf8(text);
  // The length is taken from the CP437 text, one byte to a character; in UTF-8 "Müller" would
  // count 7 instead of 6.
  if (text.size() > most) {
    throw HostError(printable(drop.file.string()) + ": " + line_of(type, what) + ": the " + what +
                    " " + echo(utf8) + " is longer than " + std::to_string(most) + " characters");
  }
  return utf8;
}

std::optional<std::string> date_of_logon(const std::string& logon, Clock now) {
  const std::string today = format_timestamp(now).substr(0, 10);
  // A logon at this very second counts as today's. At 10:00:30, 10:00:31 lies ahead and gets
  // yesterday's date.
  if (host_clock_at(today, logon) <= now) return std::nullopt;
  return format_timestamp(now - std::chrono::days(1)).substr(0, 10);
}

uint16_t minutes_on_line(std::optional<uint16_t> asked, std::optional<uint16_t> given, Clock logon,
                         Clock now) {
  if (asked) return *asked;
  if (given) return *given;
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - logon);
  // Clamp before narrowing to 16 bits: a logon still ahead gives 0, and two days, 2880 minutes,
  // give 1439.
  return static_cast<uint16_t>(
      std::clamp<std::chrono::minutes::rep>(minutes.count(), 0, kMostMinutesOnLine));
}

DropType logoff_drop_type(const std::filesystem::path& file, std::optional<DropType> given,
                          std::optional<DropType> at_logon) {
  if (given) return *given;
  if (const std::optional<DropType> named = drop_type_by_name(file)) return *named;
  return drop_type_of(file, at_logon);
}

CallAtHangUp with_totals_of(const DropFile& drop, CallAtHangUp end) {
  // The test is for presence, so a total of 0 in the drop file replaces the call's own.
  if (drop.kb_up_total) end.kb_up_total = *drop.kb_up_total;
  if (drop.kb_down_total) end.kb_down_total = *drop.kb_down_total;
  return end;
}

std::string host_log_text(std::string_view utf8) {
  if (const auto cp437 = utf8_to_cp437(utf8, nullptr)) return *cp437;
  std::string ascii;
  // Every byte of a multi-byte UTF-8 character is 0x80 or above, so such a character drops out
  // whole.
  std::copy_if(utf8.begin(), utf8.end(), std::back_inserter(ascii),
               [](char c) { return !is_control_byte(c) && static_cast<unsigned char>(c) < 0x80; });
  return ascii;
}

std::string shell_word(const std::string& text) {
  // An empty text must be quoted too, or the shell would see no word at all.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
  });
  if (plain) return text;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // opens them again: a'b becomes 'a'\''b'.
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace nodehost
