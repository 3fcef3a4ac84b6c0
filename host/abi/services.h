/* The host's services table, handed to a plug-in's entry.
 *
 * The table starts with its version and its size. A later version only adds
 * services at the end (and grows the size) or makes an answer stricter; it
 * never moves, drops or loosens one:
 *   1  log ... decimal_value.
 *   2  the same services; each answers a null text or buffer, a handle it
 *      never gave and a null handler as a failure, as each says below, and a
 *      handler's answer is heeded (PexHandler).
 * The rule both sides keep: each takes the other's table or entry of its own
 * version or an older one, and refuses a newer one. The host serves a module
 * the table at the version its entry names (host/abi/entry.h), so `version`
 * is the module's own and `size` covers at least the services of that
 * version; a module checks that `size` covers every service it calls
 * (offsetof the last one plus the size of a pointer) and refuses a table whose
 * version is newer than its own.
 *
 * Handles are 16-bit with -1 for failure, memory blocks are null when there
 * is none, texts are NUL-terminated CP437. A service the host cannot carry out
 * answers as it answers any failure.
 *
 * Numbers passed to the formatting services cross as PrintArg: every integer
 * as a 32-bit two's-complement value. A conversion without the `l` modifier
 * (%d, %i, %u) uses the low 16 bits, as a 16-bit host's printf reads an int;
 * %ld, %li and %lu use all 32. Null `args` with a nonzero `count` is a
 * failure. */
#ifndef HOST_ABI_SERVICES_H
#define HOST_ABI_SERVICES_H

#include <stdint.h>

#include "host/abi/registers.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The newest version this header describes, and the oldest there is. */
enum { kHostServicesVersion = 2, kHostServicesFirstVersion = 1 };

enum PrintArgKind { kPrintNumber = 0, kPrintText = 1 };

typedef struct PrintArg {
  uint32_t kind; /* PrintArgKind */
  int32_t number;
  const char* text;
} PrintArg;

/* A handler a plug-in installs; the host calls it once its event comes. It
 * answers kPexDone (host/abi/entry.h): it has done its work and is forgotten;
 * or kPexStayLoaded: it stays installed and is called again the next time its
 * event comes. Any other answer counts as kPexDone. */
typedef uint16_t (*PexHandler)(void);

enum { kEventHangUp = 7 }; /* the caller hung up */

/* DOS open modes: access in bits 0-2, sharing in bits 4-6. */
enum { kOpenReadDenyNone = 0x40, kOpenWriteDenyWrite = 0x21 };
/* Permission for created files: writable (a plain file); without it, read-only. */
enum { kCreateWritable = 0x80 };

enum SeekOrigin { kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2 };

typedef struct HostServices {
  uint32_t version; /* the version served: the module's own (above) */
  uint32_t size;    /* the bytes of the table from its start, these two words included */

  /* The host's log: the text becomes one line. The level is 0 in every use.
   * A null text writes nothing. */
  void (*log)(uint16_t level, const char* text);
  /* Minutes the current caller has been on line in this call. */
  uint16_t (*minutes_online)(void);
  /* Once `event` comes, the host calls `handler`; 0, or -1 when it cannot:
   * a null handler, or an event the host never raises (only kEventHangUp).
   * `data_segment` is the segment a 16-bit host loads before it calls the
   * handler; a flat host has none to load and ignores it (pass NULL). */
  int16_t (*install_handler)(uint16_t event, PexHandler handler, void* data_segment);

  void* (*mem_alloc)(uint16_t size); /* null when there is none */
  /* A null block, or one mem_alloc did not give or that was freed, is left alone. */
  void (*mem_free)(void* block);

  /* printf into `buffer`, at most size - 1 characters and a NUL; answers the
   * length of the whole text, so a text that did not fit shows as size or
   * more; -1 when nothing could be written (a null buffer or format, or a
   * size of 0). */
  int16_t (*format_into)(char* buffer, uint16_t size, const char* format, const PrintArg* args,
                         uint16_t count);

  /* The file services answer -1 for a null path, and for a handle that is not
   * open (one never given, or closed). */
  int16_t (*file_exists)(const char* path); /* 0 when the file is there */
  int16_t (*file_open)(const char* path, uint16_t mode);
  /* Creates the file, or cuts an existing one to nothing. */
  int16_t (*file_create)(const char* path, uint16_t permission);
  /* Opens the file, creating it when it is missing; never cuts it (DOS extended open). */
  int16_t (*file_open_or_create)(const char* path, uint16_t mode, uint16_t permission);
  /* Bytes read, -1; -1 for a null buffer unless the count is 0. */
  int32_t (*file_read)(int16_t handle, void* buffer, uint16_t count);
  /* Bytes written, -1; -1 for a null buffer unless the count is 0. A count of
   * 0 reads no buffer and sets the file's length to the current position. */
  int32_t (*file_write)(int16_t handle, const void* buffer, uint16_t count);
  int32_t (*file_seek)(int16_t handle, int32_t offset, uint16_t origin); /* new position, -1 */
  int32_t (*file_length)(int16_t handle);                                /* -1 on failure */
  int16_t (*file_close)(int16_t handle);                                 /* 0, -1 */

  /* The caller's screen. Colour bytes 0x01-0x07 in printed texts set the
   * colour number of what follows, 0x0A ends the line, 0x0C clears the screen;
   * 0x17 takes no column and 0x09 ends a listing. Every other byte is a CP437
   * character. A null format prints nothing. */
  void (*print)(const char* format, const PrintArg* args, uint16_t count);
  void (*set_colour)(uint8_t colour);
  /* Called once each, in this order, before the first line of a listing. */
  void (*prepare_stop_test)(void);
  void (*prepare_line_count)(void);
  /* One more line out; 0 when the caller chose at the page pause not to go on. */
  uint8_t (*count_line)(void);
  /* Nonzero when the caller has asked to stop the output. */
  uint8_t (*stop_requested)(void);
  void (*pause)(uint32_t count);

  /* Software interrupts: the block holds the registers going in and, after the
   * call, as the interrupt left them; `in` and `out` may be the same block.
   * With a null block nothing is called and nothing written. */
  void (*interrupt)(uint16_t number, const RegisterBlock* in, RegisterBlock* out);
  void (*dos_call)(const RegisterBlock* in, RegisterBlock* out);

  /* -1, 0 when equal, 1, byte by byte; a null text is never equal: -1. */
  int16_t (*str_compare)(const char* a, const char* b);
  int16_t (*is_digit)(int16_t c); /* nonzero for 0-9 */
  /* The leading decimal digits, up to the first other character, in 16 bits
   * (wrapping); no blank is skipped and no sign read. A null text is 0. */
  int16_t (*decimal_value)(const char* text);
} HostServices;

#ifdef __cplusplus
}
#endif

#endif
