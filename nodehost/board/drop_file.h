// Drop files: what a board writes before it starts an external program (a
// door), read for what the host takes from them. Lines end in CRLF or LF, the
// last one perhaps in neither; blanks around numbers are allowed. A line the
// host takes that is missing or malformed is an error naming the file and the
// line; the lines it does not take are never looked at.
//
// DOOR32.SYS, 11 lines: 1 the connection (0 local, 1 serial, 2 telnet), 2 its
// handle (a socket descriptor for telnet; any integer otherwise), 3 the speed,
// 6 the caller's real name, 7 the alias, 9 the minutes left, 10 the emulation
// (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 maximum graphics), 11 the node.
//
// DOOR.SYS, 52 lines: 1 the port (COM0: a local logon), 2 the speed, 4 the
// node, 10 the caller's name, 11 the location, 19 the minutes left, 20 GR or
// NG (graphics or none), 21 the screen length, 36 the alias, 44 the time of this call HH:MM,
// 48 and 49 the caller's total kilobytes uploaded and downloaded.
//
// DORINFOn.DEF, 13 lines: 4 the port (COM0 local), 5 the speed as
// "2400 BAUD,N,8,1", 7 and 8 the caller's first and last name, 9 the
// location, 10 graphics (0 ASCII), 12 the minutes left; the node is the n of
// the file's name. The minutes left are taken where the line holds a number,
// and passed over otherwise.
//
// A board writes its texts in CP437 or, on today's systems, in UTF-8: the
// texts the host takes (the names and the location) are read as UTF-8 when
// they are well-formed UTF-8, else as CP437, unless the charset is given.
// They reach the host in CP437, a character CP437 lacks as its nearest CP437
// form or '?'.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nodehost {

enum class DropType { Door32, DoorSys, DorInfo };
enum class DropCharset { Auto, Cp437, Utf8 };

struct DropTypeName {
  std::string_view name;
  DropType value;
  std::string_view meaning;
};

// The drop file types by name, which the command line parses and its help is made from.
inline constexpr std::array<DropTypeName, 3> kDropTypes = {{
    {"door32", DropType::Door32, "DOOR32.SYS, the 11 lines a 32-bit door reads"},
    {"doorsys", DropType::DoorSys, "DOOR.SYS, the 52-line file of the caller and the board"},
    {"dorinfo", DropType::DorInfo, "DORINFOn.DEF, whose n is the node"},
}};

struct DropFile {
  std::filesystem::path file;
  bool local = false;  // a local logon on the sysop's console
  int32_t baud = 0;
  std::optional<uint16_t> node;  // DORINFO.DEF under another name gives none
  bool ascii = false;            // the caller takes 7-bit ASCII without colour
  std::optional<int> screen_length;
  std::string name;  // texts in CP437, without the blanks around them
  std::string alias;
  std::string location;
  std::optional<std::string> logon;  // HH:MM:SS
  std::optional<uint32_t> kb_up_total;
  std::optional<uint32_t> kb_down_total;
  std::optional<int> socket;  // DOOR32.SYS: the telnet connection's descriptor
  int minutes_left = 0;       // of the caller's time; 0 or less: none given
};

inline constexpr size_t kMostDropFileBytes = size_t{8} * 1024;

// The type of one of kDropTypes' names.
std::optional<DropType> drop_type_named(const std::string& name);

// The type a drop file's name gives (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF in any
// letter case), if it gives one.
std::optional<DropType> drop_type_by_name(const std::filesystem::path& file);
inline constexpr char kNoDropTypeText[] =
    "its name gives no drop file type; give --drop-type door32, doorsys or dorinfo";

// `given`, else the type its name gives; throws HostError when neither gives one.
DropType drop_type_of(const std::filesystem::path& file, std::optional<DropType> given);

// Throws HostError naming the file, and the line where one is at fault.
DropFile read_drop_file(const std::filesystem::path& file, DropType type,
                        DropCharset charset = DropCharset::Auto);
// The same for the file `option` names: its errors start with the option.
DropFile read_named_drop_file(const std::string& option, const std::filesystem::path& file,
                              DropType type, DropCharset charset = DropCharset::Auto);

}  // namespace nodehost
