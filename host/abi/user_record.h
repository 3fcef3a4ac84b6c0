/* The caller's user record: a byte block in the host's own layout, owned by
 * the host and reached through HostVariables.user_record. Numbers in it are
 * little-endian and may sit at odd offsets (host/abi/bytes.h); texts are
 * NUL-terminated CP437. These are the fields the plug-ins know; the host may
 * keep more in the block. */
#ifndef HOST_ABI_USER_RECORD_H
#define HOST_ABI_USER_RECORD_H

#include <assert.h>

enum {
  kUserName = 0x04, /* 36-byte text: the caller's name */
  kUserNameSize = 36,
  kUserAlias = 0x28, /* 36-byte text: the caller's alias */
  kUserAliasSize = 36,
  kUserWord = 0x60, /* 16-bit word copied into the caller log */
  kUserText = 0x62, /* text copied into the caller log */
  kUserTextSize = 52,
  kUserLocation = 0x96, /* text: the caller's location */
  kUserLocationSize = 50,
  kUserGuardedWord = 0x230, /* 16-bit word the recorder restores */
  kUserKbDownTotal = 0x240, /* 32-bit running total of KB downloaded */
  kUserKbUpTotal = 0x248,   /* 32-bit running total of KB uploaded */
  kUserFlags = 0x260,       /* 32-bit user flags */
  kUserFlagAlias = 0x800,   /* bit 11 of the user flags: log this caller by alias */
  kUserGuardCopy = 0x3A9,   /* 16-bit logon copy of the guarded word */
  kUserRecordSize = 0x400   /* the block the stand-in host hands out */
};

static_assert(kUserLocation + kUserLocationSize <= kUserGuardedWord, "texts before the words");
static_assert(kUserGuardCopy + 2 <= kUserRecordSize, "the guard copy inside the block");

#endif
