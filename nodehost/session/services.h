// The services table the host hands every plug-in. Each service serves the
// session current in the process (Session::current()) and notes its call in
// the session's trace. No exception leaves a service: a host failure inside
// one (no session, no memory) is answered as the service answers any failure
// (-1, null, 0 or nothing) with one line on stderr.
#pragma once

#include "host/abi/services.h"

namespace nodehost {

const HostServices& services_table();

}  // namespace nodehost
