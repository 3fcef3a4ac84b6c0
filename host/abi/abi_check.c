/* The boundary as a plug-in writer in C sees it: every header of host/abi/
 * compiles as C11, and a services table and an entry can be filled with it. */
#include <stddef.h>

#include "host/abi/bytes.h"
#include "host/abi/entry.h"
#include "host/abi/registers.h"
#include "host/abi/services.h"
#include "host/abi/user_record.h"
#include "host/abi/variables.h"

static void check_log(uint16_t level, const char* text) {
  (void)level;
  (void)text;
}
static uint16_t check_minutes_online(void) {
  return 0;
}
static int16_t check_install_handler(uint16_t event, PexHandler handler, void* data_segment) {
  (void)event;
  (void)handler;
  (void)data_segment;
  /* The answer for a handler that could not be installed, since this stub keeps none. */
  return -1;
}
static void check_interrupt(uint16_t number, const RegisterBlock* in, RegisterBlock* out) {
  (void)number;
  *out = *in;
  /* Clears AL and keeps AH: 0x1234 comes out as 0x1200. The copy above leaves in->ax unchanged
     even when both pointers name one block. */
  out->ax = (uint16_t)(in->ax & 0xFF00);
}

/* Members not named here, such as format_into and file_open, are null, so check_start cannot run
   on this table; it is only compiled. */
static const HostServices check_services = {
    .version = kHostServicesVersion,
    .size = sizeof(HostServices),
    .log = check_log,
    .minutes_online = check_minutes_online,
    .install_handler = check_install_handler,
    .interrupt = check_interrupt,
};

static uint16_t on_hang_up(void) {
  /* Answering kPexDone makes the host forget the handler after this one call. */
  return kPexDone;
}

static uint16_t check_start(const HostServices* services, HostVariables* variables, int16_t argc,
                            char** argv) {
  (void)argc;
  (void)argv;
  uint8_t* user = variables->user_record;
  pex_store_le32(user + kUserKbDownTotal, pex_load_le32(user + kUserKbUpTotal));
  pex_store_le16(user + kUserGuardCopy, pex_load_le16(user + kUserGuardedWord));
  if ((pex_load_le32(user + kUserFlags) & kUserFlagAlias) != 0) {
    services->log(0, (const char*)user + kUserAlias);
  }
  /* Members left out are zero: the number carries a null text, the text a number of 0. */
  const PrintArg args[] = {{.kind = kPrintNumber, .number = variables->node_number},
                           {.kind = kPrintText, .text = variables->system_dir}};
  char line[kUserNameSize];
  services->format_into(line, sizeof line, "%d %s", args, 2);
  const int16_t handle = services->file_open(line, kOpenReadDenyNone);
  services->file_seek(handle, 0, kSeekEnd);
  services->install_handler(kEventHangUp, on_hang_up, NULL);
  /* The module has to stay loaded, because the host may still call on_hang_up after this returns. */
  return kPexStayLoaded;
}

const PexEntry pex_entry = {.abi_version = kHostServicesVersion, .start = check_start};

/* The prototype comes first because the function has external linkage and no header declares it. */
const HostServices* abi_check_services(void);
const HostServices* abi_check_services(void) {
  return &check_services;
}

static_assert(sizeof(PEX_ENTRY_SYMBOL) == sizeof("pex_entry"), "the entry's symbol name");
