// CP437 in 7-bit ASCII, for a caller whose terminal shows no more: the frame
// in + - = |, letters without their accents (ü u, ß ss, æ ae), shades and
// blocks as #, and other signs as the nearest ASCII (½ 1/2, ± +-, ° o). A byte a
// terminal would act on (below 0x20, 0x7F) shows as '?'.
#pragma once

#include <string_view>

namespace nodehost {

std::string_view cp437_seven_bit(unsigned char byte);

}  // namespace nodehost
