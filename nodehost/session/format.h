// The host's printf: the format syntax of a 16-bit DOS C library over values
// that crossed the boundary as PrintArg (host/abi/services.h). Conversions: %s, %d, %i,
// %u, %x, %X, %c and %%, with the flags "-", "0", "+", " " and "#", a width, a
// precision and the `l` modifier; %d, %i, %u, %x and %c read the low 16 bits
// of their value, with `l` all 32. A conversion the host does not know is
// printed as it stands; a missing value, or one of the wrong kind, counts as 0
// or the empty text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/abi/services.h"

namespace nodehost {

std::string format_print(std::string_view format, const PrintArg* args, size_t count);

}  // namespace nodehost
