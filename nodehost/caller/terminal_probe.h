// Which character set a door's caller's terminal shows, asked of the terminal
// itself: the host sends one UTF-8 character (é, two bytes) from the line's
// first column and a cursor position request (ESC [ 6 n), then erases what it
// sent. A UTF-8 terminal moved one column, a CP437 one two. The answer is
// taken out of the caller's keys.
//
// A terminal that does not answer within the deadline (a line-mode client)
// leaves the choice to the caller, asked once in plain ASCII with a one-key
// answer before anything else is drawn.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>

#include "nodehost/caller/output_form.h"
#include "nodehost/caller/terminal.h"

namespace nodehost {

inline constexpr std::chrono::milliseconds kProbeDeadline{500};

// Whether the terminal shows UTF-8; nullopt when it did not answer.
std::optional<bool> caller_shows_utf8(std::ostream& out, DescriptorKeys& keys,
                                      std::chrono::milliseconds most = kProbeDeadline);

inline constexpr char kCharacterSetQuestion[] =
    "\r\nWhich characters does your terminal show?\r\n"
    "  1  UTF-8\r\n"
    "  2  CP437 with ANSI colours (a BBS terminal)\r\n"
    "  3  plain ASCII\r\n"
    "Press 1, 2 or 3 [2]: ";

// The caller's choice: 1 UTF-8, 2 or Enter CP437 with ANSI colours, 3 7-bit
// ASCII; other keys are passed over, and a line end typed after the answer
// (a line-mode client's) is dropped. CP437 for a caller who answers nothing
// (gone at the idle deadline), and, unasked, for one who has hung up.
OutputForm ask_character_set(std::ostream& out, DescriptorKeys& keys);

}  // namespace nodehost
