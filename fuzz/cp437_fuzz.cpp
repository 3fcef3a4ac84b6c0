// The CP437 conversions of the command line's texts and of every text shown:
// any CP437 bytes come back from their UTF-8 unchanged, and any UTF-8 text
// either converts and comes back, or is refused with a reason.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nodehost/caller/cp437.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (nodehost::utf8_to_cp437(nodehost::cp437_to_utf8(bytes), &error) != bytes) std::abort();
  const auto cp437 = nodehost::utf8_to_cp437(bytes, &error);
  if (cp437 && nodehost::cp437_to_utf8(*cp437) != bytes) std::abort();
  if (!cp437 && error.empty()) std::abort();
  for (unsigned char byte : bytes) {
    if (nodehost::cp437_glyph(byte).empty()) std::abort();
  }
  return 0;
}
