// CP437 in 7-bit ASCII, for a caller whose terminal shows no more: the frame
// in + - = |, letters without their accents (ü u, ß ss, æ ae), shades and
// blocks as #, and other signs as the nearest ASCII (½ 1/2, ± +-, ° o). A byte a
// terminal would act on (below 0x20, 0x7F) shows as '?'.
//
// A line keeps its columns: the fields of a table are the texts between its
// frame's lines, and a form longer than its letter (ß ss) takes the blanks
// that end its field; where too few are left, the letter gets its best
// one-column form (ß s, æ a, ½ ?).
#pragma once

#include <string>
#include <string_view>

namespace nodehost {

std::string_view cp437_seven_bit(unsigned char byte);

// The one-column form of `byte`: the same as cp437_seven_bit where that is
// one column.
char cp437_seven_bit_column(unsigned char byte);

// A line of CP437 characters (no control bytes of the host's) in the 7-bit
// form, exactly as many columns wide.
std::string seven_bit_line(std::string_view cp437);

}  // namespace nodehost
