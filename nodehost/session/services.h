// The services table the host hands every plug-in. Each service serves the
// session current in the process (Session::current()) and notes its call in
// the session's trace. No exception leaves a service: a host failure inside
// one (no session, no memory) is answered as the service answers any failure
// (-1, null, 0 or nothing) with one line on stderr.
#pragma once

#include <cstdint>

#include "host/abi/services.h"

namespace nodehost {

// True for a version this host serves: its own, or an older one.
bool served_version(uint32_t version);

// What the host promised a module of each version: the size of the table it
// hands it, and whether it heeds what the module's handlers answer (before
// version 2 a handler ran once and was forgotten, whatever it answered).
struct ServicesContract {
  uint32_t version;
  uint32_t size;
  bool heeds_handler_answer;
};

// The contract of `version`, one the host serves.
const ServicesContract& services_contract(uint32_t version);

// The table at `version`, one the host serves; the host's own version when none is named.
const HostServices& services_table(uint32_t version = kHostServicesVersion);

}  // namespace nodehost
