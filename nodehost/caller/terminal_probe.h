// Which character set a door's caller's terminal shows, asked of the terminal
// itself: the host sends one UTF-8 character (é, two bytes) from the line's
// first column and a cursor position request (ESC [ 6 n), then erases what it
// sent. A UTF-8 terminal moved one column, a CP437 one two; a terminal that
// does not answer within the deadline is taken as CP437. The answer is taken
// out of the caller's keys.
#pragma once

#include <chrono>
#include <ostream>

#include "nodehost/caller/terminal.h"

namespace nodehost {

inline constexpr std::chrono::milliseconds kProbeDeadline{500};

bool caller_shows_utf8(std::ostream& out, DescriptorKeys& keys,
                       std::chrono::milliseconds most = kProbeDeadline);

}  // namespace nodehost
