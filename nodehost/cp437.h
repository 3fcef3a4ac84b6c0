// Code page 437, the character set of every text the plug-ins see, and UTF-8,
// the character set of the command line, the host's log and today's terminals.
// The conversions use the C library's iconv tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nodehost {

std::string cp437_to_utf8(std::string_view cp437);

// The CP437 bytes of a UTF-8 text; nullopt, with `error` naming the first
// character CP437 lacks (or the first bad byte), when there is none.
std::optional<std::string> utf8_to_cp437(std::string_view utf8, std::string* error);

}  // namespace nodehost
