// DOOR32.SYS, the drop file with which a board starts an external program
// (a door): eleven lines, of which the host takes the connection's speed
// (line 3), the caller's emulation (line 10: 0 ASCII, 1 ANSI, 2 Avatar, 3
// RIP, 4 maximum graphics) and the node (line 11).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace nodehost {

struct DropFile {
  int comm_type = 0;  // 0 local, 1 serial, 2 telnet
  int32_t baud = 0;
  std::string bbs_name;
  std::string real_name;
  std::string alias;
  int emulation = 1;
  uint16_t node = 1;
};

// Throws HostError naming the file and the line when it is missing or malformed.
DropFile read_door32(const std::filesystem::path& file);

}  // namespace nodehost
