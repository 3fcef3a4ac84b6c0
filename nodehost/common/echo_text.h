// Outside texts in the host's error lines. A value the host did not write
// itself (an option, a line of a drop file, a file name) goes into an error
// quoted, with its control bytes escaped and cut to a few dozen characters,
// so one error stays one short line whatever the value holds.
#pragma once

#include <string>
#include <string_view>

namespace nodehost {

// The most characters of an outside text an error line shows.
inline constexpr size_t kMostEchoed = 40;

// `text` quoted, control bytes and bytes that are no UTF-8 escaped (\n, \t,
// \x1b), cut after kMostEchoed bytes with "..." after the cut.
std::string echo(std::string_view text);

// A whole message with its control bytes escaped, cut after `most` bytes, for
// lines the host prints of messages it did not build (the command-line
// library's) or of its own with the sysop's names in them.
std::string printable(std::string_view message, size_t most = std::string_view::npos);

}  // namespace nodehost
