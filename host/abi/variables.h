/* The host's variables: what a plug-in may read of the node, the caller and
 * the call. The host owns everything the pointers reach. */
#ifndef HOST_ABI_VARIABLES_H
#define HOST_ABI_VARIABLES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostVariables {
  uint8_t* user_record;        /* the caller's user record (host/abi/user_record.h) */
  const uint8_t* current_date; /* day 1-31, month 1-12, year in the host's byte (1900 + n) */
  const uint8_t* logon_time;   /* hour, minute, second of the caller's logon */
  uint16_t node_number;        /* this node */
  const char* system_dir;      /* the system directory as a DOS path ending in a backslash */
  int32_t caller_baud;         /* bits per second, 0 for a local logon */
  uint16_t yell_count;         /* yells (pages to the sysop) in this call */
} HostVariables;

#ifdef __cplusplus
}
#endif

#endif
