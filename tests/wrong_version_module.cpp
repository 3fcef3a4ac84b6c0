// A module built for a services table this host does not serve.
#include "host/abi/entry.h"

namespace {
uint16_t start(const HostServices*, HostVariables*, int16_t, char**) {
  return kPexDone;
}
}  // namespace

extern "C" __attribute__((visibility("default")))
const PexEntry pex_entry = {kHostServicesVersion + 1, start};
