// A module built for a services table this host does not serve: the version
// after its own, or DECLARED_VERSION.
#include "host/abi/entry.h"

#ifndef DECLARED_VERSION
#define DECLARED_VERSION (kHostServicesVersion + 1)
#endif

namespace {
uint16_t start(const HostServices*, HostVariables*, int16_t, char**) {
  return kPexDone;
}
}  // namespace

extern "C" __attribute__((visibility("default")))
const PexEntry pex_entry = {DECLARED_VERSION, start};
