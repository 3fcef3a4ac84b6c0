// A CP437 character as a caller whose terminal takes 7-bit ASCII sees it: a
// letter outside ASCII as its plain letters (ü as u, ß as ss), the frame's
// lines and corners as - = | and +, shades and blocks as #.
#pragma once

#include <string_view>

namespace nodehost {

// The ASCII text for one CP437 byte; the byte itself below 0x80.
std::string_view ascii_of_cp437(unsigned char byte);

}  // namespace nodehost
