// The host's log: a text file in UTF-8 that every node appends to, one line per
// entry, "2026-12-22 14:03:07 node 2  <text>". Each line goes out in one
// append, so lines of different nodes never mix.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "nodehost/session/clock.h"

namespace nodehost {

class HostLog {
 public:
  HostLog(std::filesystem::path file, uint16_t node) : file_(std::move(file)), node_(node) {}

  // Appends the CP437 text as one line stamped `when`; false when the file
  // cannot be written.
  bool write(Clock when, std::string_view cp437_text) const;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  uint16_t node_;
};

}  // namespace nodehost
