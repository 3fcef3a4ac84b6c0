/* What a plug-in module exports: one symbol, `pex_entry` (a PexEntry).
 *
 * `abi_version` names the services table version the module was built for
 * (host/abi/services.h). The host takes a module of its own version or an
 * older one, from kHostServicesFirstVersion on, and refuses a newer one, or
 * one without the symbol or `start`, with a line that names the module. It
 * then hands the module the table at the module's version and a
 * HostVariables block, and calls `start` with the argument count and vector;
 * element 0 of the vector is the name under which the plug-in was started.
 * `start` answers kPexDone: the plug-in is finished and may be unloaded; or
 * kPexStayLoaded: it stays loaded with its code and data, so that a handler it
 * installed can be called. */
#ifndef HOST_ABI_ENTRY_H
#define HOST_ABI_ENTRY_H

#include <stdint.h>

#include "host/abi/services.h"
#include "host/abi/variables.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PEX_ENTRY_SYMBOL "pex_entry"

enum { kPexDone = 0, kPexStayLoaded = 0xFFFF };

typedef struct PexEntry {
  uint32_t abi_version; /* the table version the module was built for */
  uint16_t (*start)(const HostServices* services, HostVariables* variables, int16_t argc,
                    char** argv);
} PexEntry;

#ifdef __cplusplus
}
#endif

#endif
