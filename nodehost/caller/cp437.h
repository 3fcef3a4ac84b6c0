// Code page 437, the character set of every text the plug-ins see, and UTF-8,
// the character set of the command line, the host's log and today's terminals.
// The conversions use one built-in table of the code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nodehost {

std::string cp437_to_utf8(std::string_view cp437);

// The character a CP437 screen shows for `byte`, as UTF-8: also the glyphs of
// the bytes below 0x20 and 0x7F (a smiley for 0x01, an arrow for 0x1B), which
// a text never holds but a screen cell may. The bytes live in a constant table.
std::string_view cp437_glyph(unsigned char byte);

// The CP437 bytes of a UTF-8 text; nullopt, with `error` naming the first
// character CP437 lacks (or the first bad byte), when there is none.
std::optional<std::string> utf8_to_cp437(std::string_view utf8, std::string* error);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool is_utf8(std::string_view text);

// The CP437 bytes of a UTF-8 text, a character CP437 lacks as its nearest
// CP437 form (Ł L, ř r, “ ") or '?', as is every byte that is not UTF-8.
std::string utf8_to_nearest_cp437(std::string_view utf8);

}  // namespace nodehost
